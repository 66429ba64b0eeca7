#include "celltext.h"

#include "dataerrors.h"

#include "platform/error.h"

#include <QStringDecoder>

namespace quarn::data {

QString exactUtf8Text(const char *data, qsizetype size, const QString &column, const QString &source)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(QByteArrayView(data, size));
    if (decoder.hasError())
        platform::raise(errc::DatabaseError, source,
                        QStringLiteral("the text in column %1 is not valid UTF-8, so it can be neither shown nor "
                                       "matched exactly")
                            .arg(column));
    return text;
}

} // namespace quarn::data
