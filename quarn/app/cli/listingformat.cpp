// TSV and JSON forms of a listing. JSON goes through QJsonDocument, which escapes every control
// character and writes the keys of each object in one fixed (sorted) order.
#include "quarn/app/cli/listingformat.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace quarn::cli {

// Turns a listing's keys and records into text for programs, in two independent forms. tsvLines()
// passes each value through tsvField() before joining, so a raw tab in a record line can only be a
// separator, and tsvUnescape() gives a reader the value back. jsonArray() needs no such step and
// pairs keys with values by position.
QString tsvField(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'\\': out += QLatin1String("\\\\"); break;
        case u'\t': out += QLatin1String("\\t"); break;
        case u'\n': out += QLatin1String("\\n"); break;
        case u'\r': out += QLatin1String("\\r"); break;
        default: out += c;
        }
    }
    return out;
}

QString tsvUnescape(const QString &field)
{
    QString out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        // A backslash at the very end has no partner and is kept; the test also keeps field[i + 1]
        // in range.
        if (field[i] != u'\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const QChar next = field[i + 1];
        if (next == u'\\' || next == u't' || next == u'n' || next == u'r') {
            out += next == u'\\' ? u'\\' : next == u't' ? u'\t' : next == u'n' ? u'\n' : u'\r';
            // Consumes both characters of the pair, so two backslashes followed by "n" give one
            // backslash and "n", not a line feed.
            ++i;
        } else {
            out += field[i];
        }
    }
    return out;
}

QStringList tsvLines(const QStringList &keys, const QList<QStringList> &records)
{
    QStringList lines{keys.join(u'\t')};
    for (const QStringList &record : records) {
        QStringList fields;
        for (const QString &f : record)
            fields.append(tsvField(f));
        lines.append(fields.join(u'\t'));
    }
    return lines;
}

QByteArray jsonArray(const QStringList &keys, const QList<QStringList> &records)
{
    QJsonArray array;
    for (const QStringList &record : records) {
        QJsonObject object;
        // A record shorter than the keys gets empty strings for the rest, and values beyond the
        // last key are dropped.
        for (qsizetype i = 0; i < keys.size(); ++i)
            object.insert(keys[i], record.value(i));
        array.append(object);
    }
    return QJsonDocument(array).toJson(QJsonDocument::Indented);
}

} // namespace quarn::cli
