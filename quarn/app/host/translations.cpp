// Installing Qt's zh_CN translations and the Chinese default locale.
#include "quarn/app/host/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace quarn {

// Makes Simplified Chinese the default locale and installs Qt's own translations for it. The
// application object must exist first, as it owns the translator.
bool installChineseTranslations()
{
    const QLocale chinese(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China);
    // Set before loading, so dates and numbers follow Chinese rules even when the translation file
    // is missing.
    QLocale::setDefault(chinese);
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        qWarning("quarn: 没有安装 Qt 的中文翻译（qtbase_zh_CN.qm），标准按钮将是英文的。请安装软件包 qt6-translations-l10n");
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace quarn
