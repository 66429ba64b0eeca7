// The catalog check of cached PostgreSQL statements: its text, the names it is given, its answer.
#include "pgcatalogcheck.h"

#include <libpq-fe.h>

#include <QList>
#include <QString>

#include <algorithm>

namespace quarn::data::pgcatalog {

const char kName[] = "quarn_catalog";

// The fingerprint is an uncorrelated subquery of the ELSE branch: the server runs it only when
// the epoch differs. Each name is found by its catalogue index (one lookup per name, a few
// microseconds); a name that is no table costs one failed lookup.
const char kQuery[] =
    "select e.epoch, case when e.epoch = $1 then null else ("
    "select pg_catalog.current_schemas(true)::text || ' ' || coalesce(pg_catalog.string_agg(coalesce(("
    "select c.oid::text || ':' || c.xmin::text || ':' || ("
    "select pg_catalog.string_agg(a.attnum::text || '.' || a.xmin::text, ',' order by a.attnum) "
    "from pg_catalog.pg_attribute a where a.attrelid = c.oid) "
    "from pg_catalog.pg_class c where c.oid = pg_catalog.to_regclass(n.name)), '-'), ';' order by n.i), '') "
    "from pg_catalog.unnest($2::text[]) with ordinality n(name, i)) end "
    "from (select pg_catalog.pg_current_snapshot()::text || ' ' || pg_catalog.current_schemas(true)::text "
    "as epoch) e";

namespace {
bool isNameStart(char16_t c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'_' || c >= 0x80;
}
bool isNamePart(char16_t c) { return isNameStart(c) || (c >= u'0' && c <= u'9') || c == u'$'; }

// One element of a text array literal, quoted.
void appendElement(QByteArray &array, QStringView name)
{
    if (array.size() > 1)
        array += ',';
    array += '"';
    for (const char ch : name.toUtf8()) {
        if (ch == '"' || ch == '\\')
            array += '\\';
        array += ch;
    }
    array += '"';
}
} // namespace

QByteArray namesOf(QStringView shapedText)
{
    const QStringView text = shapedText;
    const char16_t *s = text.utf16();
    QList<QStringView> names;
    const auto add = [&](QStringView name) {
        if (!name.isEmpty() && !names.contains(name))
            names.append(name);
    };
    const qsizetype n = text.size();
    QStringView previous; // the name before a dot, for a qualified name
    qsizetype previousFrom = 0;
    bool afterDot = false;
    for (qsizetype p = 0; p < n;) {
        const char16_t c = s[p];
        qsizetype from = p;
        if (c == u'\'') { // a quoted text: no name inside
            for (++p; p < n; ++p)
                if (s[p] == u'\'') {
                    if (p + 1 < n && s[p + 1] == u'\'') {
                        ++p;
                        continue;
                    }
                    break;
                }
            ++p;
            previous = {};
            afterDot = false;
            continue;
        }
        if (c == u'"') {
            for (++p; p < n; ++p)
                if (s[p] == u'"') {
                    if (p + 1 < n && s[p + 1] == u'"') {
                        ++p;
                        continue;
                    }
                    break;
                }
            ++p;
        } else if (isNameStart(c)) {
            while (p < n && isNamePart(s[p]))
                ++p;
        } else if (c >= u'0' && c <= u'9') {
            while (p < n && isNamePart(s[p])) // a number, or digits running into letters
                ++p;
            previous = {};
            afterDot = false;
            continue;
        } else {
            ++p;
            if (c == u'.' && !previous.isEmpty()) {
                afterDot = true;
            } else if (c != u' ' || !afterDot) {
                previous = {};
                afterDot = false;
            }
            continue;
        }
        const QStringView name = text.mid(from, std::min(p, n) - from);
        add(name);
        if (afterDot)
            add(text.mid(previousFrom, std::min(p, n) - previousFrom));
        previous = name;
        previousFrom = from;
        afterDot = false;
    }
    QByteArray array("{");
    for (const QStringView name : names)
        appendElement(array, name);
    array += '}';
    return array;
}

Answer answerOf(const pg_result *result)
{
    Answer out;
    auto *r = const_cast<PGresult *>(result);
    if (!r || PQresultStatus(r) != PGRES_TUPLES_OK || PQntuples(r) != 1 || PQnfields(r) != 2 || PQgetisnull(r, 0, 0))
        return out;
    out.ran = true;
    out.epoch = QByteArray(PQgetvalue(r, 0, 0), PQgetlength(r, 0, 0));
    if (!PQgetisnull(r, 0, 1))
        out.fingerprint = QByteArray(PQgetvalue(r, 0, 1), PQgetlength(r, 0, 1));
    return out;
}

} // namespace quarn::data::pgcatalog
