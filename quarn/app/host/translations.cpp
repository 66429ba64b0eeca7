// Installing Qt's zh_CN translations and the Chinese default locale.
#include "quarn/app/host/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace quarn {

bool installChineseTranslations()
{
    const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    QLocale::setDefault(chinese);
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        qWarning("quarn: Qt's Chinese translations (qtbase_zh_CN.qm) are not installed; standard buttons stay in English");
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace quarn
