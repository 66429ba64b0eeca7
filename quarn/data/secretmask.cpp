// Masking of connection secrets: PGPASSWORD, passwords typed in, and "password=" items.
#include "secretmask.h"

#include <QMutex>
#include <QStringList>

namespace quarn::data {

namespace {
// Very short passwords would mask ordinary words; libpq never echoes a password anyway, so
// masking is a second line of defence for the realistic ones.
constexpr qsizetype kShortestMasked = 4;

QMutex secretsMutex;
QStringList &maskedSecrets()
{
    static QStringList secrets;
    return secrets;
}
} // namespace

void maskSecret(const QString &secret)
{
    if (secret.size() < kShortestMasked)
        return;
    const QMutexLocker lock(&secretsMutex);
    if (!maskedSecrets().contains(secret))
        maskedSecrets().append(secret);
}

QString withoutSecrets(QString text)
{
    static const QString mask = QStringLiteral("***");
    const QString password = qEnvironmentVariable("PGPASSWORD");
    if (password.size() >= kShortestMasked)
        text.replace(password, mask);
    {
        const QMutexLocker lock(&secretsMutex);
        for (const QString &secret : std::as_const(maskedSecrets()))
            text.replace(secret, mask);
    }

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
