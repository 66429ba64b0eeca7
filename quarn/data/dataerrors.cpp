#include "dataerrors.h"

namespace quarn::data {

QString withoutSecrets(QString text)
{
    static const QString mask = QStringLiteral("***");
    // Very short passwords would mask ordinary words; libpq never echoes a password anyway, so
    // this is a second line of defence for the realistic ones.
    const QString password = qEnvironmentVariable("PGPASSWORD");
    if (password.size() >= 4)
        text.replace(password, mask);

    static const QString key = QStringLiteral("password=");
    for (qsizetype at = text.indexOf(key, 0, Qt::CaseInsensitive); at >= 0;
         at = text.indexOf(key, at + key.size(), Qt::CaseInsensitive)) {
        const qsizetype from = at + key.size();
        qsizetype to = from;
        while (to < text.size() && !text[to].isSpace())
            ++to;
        text.replace(from, to - from, mask);
    }
    return text;
}

} // namespace quarn::data
