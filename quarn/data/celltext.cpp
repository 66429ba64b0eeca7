#include "celltext.h"

#include "dataerrors.h"

#include "platform/error.h"

#include <QStringDecoder>

namespace quarn::data {

namespace {
bool isAscii(const char *data, qsizetype size)
{
    for (qsizetype i = 0; i < size; ++i)
        if (static_cast<unsigned char>(data[i]) >= 0x80)
            return false;
    return true;
}
} // namespace

QString exactUtf8Text(const char *data, qsizetype size, const char *column, const QString &source, const QString *above)
{
    // Plain ASCII is valid UTF-8 as it stands: no decoder, no check.
    if (isAscii(data, size)) {
        const QLatin1StringView ascii(data, size);
        if (above && *above == ascii)
            return *above;
        return QString(ascii);
    }
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(data, size));
    if (decoder.hasError())
        platform::raise(errc::DatabaseError, source,
                        QStringLiteral("the text in column %1 is not valid UTF-8, so it can be neither shown nor "
                                       "matched exactly")
                            .arg(QString::fromUtf8(column)));
    if (above && *above == text)
        return *above;
    return text;
}

} // namespace quarn::data
