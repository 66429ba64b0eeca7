// Doubling quotes and writing SQL literals, a run of characters at a time.
#include "sqltext.h"

#include <algorithm>

namespace platform {

void appendQuotesDoubled(QString &out, QStringView text)
{
    // A run at a time up to each quote, not a character at a time.
    qsizetype from = 0;
    for (qsizetype q = text.indexOf(u'\''); q >= 0; q = text.indexOf(u'\'', from)) {
        out.append(text.mid(from, q + 1 - from));
        out.append(u'\'');
        from = q + 1;
    }
    out.append(text.mid(from));
}

qsizetype quotesDoubledSize(QStringView text)
{
    return text.size() + text.count(u'\'');
}

char16_t *writeQuotesDoubled(char16_t *out, QStringView text)
{
    const char16_t *from = text.utf16(), *end = from + text.size();
    for (const char16_t *p = from; p != end; ++p) {
        if (*p != u'\'')
            continue;
        out = std::copy(from, p + 1, out);
        *out++ = u'\'';
        from = p + 1;
    }
    return std::copy(from, end, out);
}

QString sqlTextLiteral(QStringView text)
{
    QString literal;
    literal.reserve(text.size() + 2);
    literal.append(u'\'');
    appendQuotesDoubled(literal, text);
    literal.append(u'\'');
    return literal;
}

QString sqlBinaryLiteral(const QByteArray &bytes)
{
    return QStringLiteral("X'") + QString::fromLatin1(bytes.toHex().toUpper()) + u'\'';
}

} // namespace platform
