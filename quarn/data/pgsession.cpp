#include "pgsession.h"

#include "bufferedrecordset.h"
#include "celltext.h"
#include "dataerrors.h"
#include "sqlerrortext.h"

#include "platform/error.h"

#include <QSqlDriver>
#include <QVariant>

#include <libpq-fe.h>

#include <cstring>
#include <memory>
#include <vector>

namespace quarn::data {

using platform::Variant;

namespace {
struct ResultClear
{
    void operator()(PGresult *r) const { PQclear(r); }
};
using Result = std::unique_ptr<PGresult, ResultClear>;

// Type identities from the server's catalogue (pg_type.oid), fixed since the earliest versions.
enum : Oid {
    BoolOid = 16, ByteaOid = 17, Int8Oid = 20, Int2Oid = 21, Int4Oid = 23, OidOid = 26,
    Float4Oid = 700, Float8Oid = 701, DateOid = 1082, TimestampOid = 1114, TimestampTzOid = 1184,
    NumericOid = 1700,
};

enum class Kind : char { Text, Integer, Real, Boolean, Binary, DateTime };

Kind kindOf(Oid type)
{
    switch (type) {
    case Int2Oid:
    case Int4Oid:
    case Int8Oid:
    case OidOid: return Kind::Integer;
    case Float4Oid:
    case Float8Oid:
    case NumericOid: return Kind::Real;
    case BoolOid: return Kind::Boolean;
    case ByteaOid: return Kind::Binary;
    case DateOid:
    case TimestampOid:
    case TimestampTzOid: return Kind::DateTime;
    default: return Kind::Text;
    }
}

// `above`: the same column's value in the previous row, or null for the first row.
Variant cellValue(const PGresult *r, int row, int column, Kind kind, const QString &source, const Variant *above)
{
    if (PQgetisnull(r, row, column))
        return Variant::null();
    const char *text = PQgetvalue(r, row, column);
    const int length = PQgetlength(r, row, column);
    switch (kind) {
    case Kind::Integer: {
        bool ok = false;
        const qlonglong v = QByteArray::fromRawData(text, length).toLongLong(&ok);
        if (ok)
            return std::int64_t(v);
        break;
    }
    case Kind::Real: {
        bool ok = false;
        const double v = QByteArray::fromRawData(text, length).toDouble(&ok);
        if (ok)
            return v;
        break;
    }
    case Kind::Boolean: return text[0] == 't';
    case Kind::Binary: {
        size_t size = 0;
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &size);
        if (!bytes)
            break;
        QByteArray value(reinterpret_cast<const char *>(bytes), qsizetype(size));
        PQfreemem(bytes);
        return value;
    }
    case Kind::DateTime: {
        // "infinity", BC dates and the like are no calendar date-time: they stay text.
        QString value = QString::fromLatin1(text, length);
        if (const auto parsed = platform::DateTime::parse(value))
            return *parsed;
        return value;
    }
    case Kind::Text: break;
    }
    // A SQL_ASCII database hands back whatever bytes were stored.
    const QString *aboveText = above && above->type() == Variant::Type::Text ? &above->text() : nullptr;
    return exactUtf8Text(text, length, PQfname(r, column), source, aboveText);
}

platform::ComPtr<platform::IRecordset> recordsetOf(const PGresult *r, const QString &source)
{
    const int columns = PQnfields(r);
    const int rows = PQntuples(r);
    QStringList names;
    names.reserve(columns);
    std::vector<Kind> kinds(static_cast<std::size_t>(columns));
    for (int c = 0; c < columns; ++c) {
        names.append(QString::fromUtf8(PQfname(r, c)));
        kinds[std::size_t(c)] = kindOf(PQftype(r, c));
    }
    auto recordset = BufferedRecordset::open(std::move(names));
    recordset->reserveRows(std::size_t(rows));
    auto &cells = recordset->cells();
    for (int row = 0; row < rows; ++row)
        for (int c = 0; c < columns; ++c)
            cells.push_back(cellValue(r, row, c, kinds[std::size_t(c)], source,
                                      row > 0 ? &cells[cells.size() - std::size_t(columns)] : nullptr));
    return recordset;
}
} // namespace

// Server notices ("relation already exists, skipping") are no errors; libpq would print them.
static void ignoreNotice(void *, const char *) {}

pg_conn *pgHandle(const QSqlDatabase &database)
{
    if (!database.isOpen() || !database.driver())
        return nullptr;
    const QVariant handle = database.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "pg_conn*") != 0)
        return nullptr;
    return *static_cast<PGconn *const *>(handle.constData());
}

bool pgServerWantsPassword(const DatabaseAddress &address, int connectTimeoutSeconds)
{
    const QByteArray host = address.host.toUtf8();
    const QByteArray port = QByteArray::number(address.port);
    const QByteArray user = address.user.toUtf8();
    const QByteArray name = address.databaseName.toUtf8();
    const QByteArray timeout = QByteArray::number(connectTimeoutSeconds);
    const char *const keys[] = {"host", "port", "user", "dbname", "connect_timeout", nullptr};
    const char *const values[] = {host.constData(), port.constData(), user.constData(), name.constData(),
                                  timeout.constData(), nullptr};
    PGconn *probe = PQconnectdbParams(keys, values, 0);
    const bool wants = probe && PQstatus(probe) == CONNECTION_BAD && PQconnectionNeedsPassword(probe);
    PQfinish(probe);
    return wants;
}

PgSession::PgSession(QSqlDatabase &database, QString source)
    : m_database(database)
    , m_source(std::move(source))
    , m_conn(pgHandle(database))
{
    if (m_conn)
        PQsetNoticeProcessor(m_conn, ignoreNotice, nullptr);
}

void PgSession::reopen()
{
    m_conn = nullptr;
    m_database.close();
    if (!m_database.open())
        raiseOpenError(m_database.lastError(), m_source, QStringLiteral("could not reconnect to the database server"));
    m_conn = pgHandle(m_database);
    if (!m_conn)
        platform::raise(errc::DatabaseError, m_source, QStringLiteral("the QPSQL driver gave no libpq handle"));
    PQsetNoticeProcessor(m_conn, ignoreNotice, nullptr);
    m_lost = false;
    m_needsSetup = true;
}

void PgSession::ensureStandardStrings()
{
    const Result set(PQexec(m_conn, "SET standard_conforming_strings = on"));
    const Result show(PQexec(m_conn, "SHOW standard_conforming_strings"));
    const bool on = show && PQresultStatus(show.get()) == PGRES_TUPLES_OK && PQntuples(show.get()) == 1
        && std::strcmp(PQgetvalue(show.get(), 0, 0), "on") == 0;
    if (!on) {
        if (PQstatus(m_conn) == CONNECTION_BAD)
            m_lost = true;
        const QString why = withoutSecrets(QString::fromUtf8(PQerrorMessage(m_conn)).trimmed());
        platform::raise(errc::DatabaseError, m_source,
                        QStringLiteral("refusing to run statements: standard_conforming_strings could not be "
                                       "switched on for this connection%1")
                            .arg(why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why)));
    }
}

void PgSession::makeReady()
{
    if (m_lost || !m_conn || PQstatus(m_conn) == CONNECTION_BAD)
        reopen();
    // The server reports this setting whenever it changes, so a statement that switched it off
    // is noticed here without a round trip.
    const char *standardStrings = PQparameterStatus(m_conn, "standard_conforming_strings");
    if (m_needsSetup || !standardStrings || std::strcmp(standardStrings, "on") != 0) {
        ensureStandardStrings();
        m_needsSetup = false;
    }
}

void PgSession::fail(const void *resultPointer)
{
    const auto *r = static_cast<const PGresult *>(resultPointer);
    if (PQstatus(m_conn) == CONNECTION_BAD)
        m_lost = true;
    QString text;
    QString state;
    if (r) {
        text = QString::fromUtf8(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)).trimmed();
        if (text.isEmpty())
            text = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        state = QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE));
    }
    if (text.isEmpty())
        text = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    if (text.isEmpty())
        text = m_lost ? QStringLiteral("the database server closed the connection")
                      : QStringLiteral("the statement failed without a message from the database server");
    if (!state.isEmpty())
        text += QStringLiteral(" (SQLSTATE %1)").arg(state);
    platform::raise(errc::DatabaseError, m_source, withoutSecrets(text));
}

platform::ComPtr<platform::IRecordset> PgSession::run(const QString &sql)
{
    const QByteArray utf8 = sql.toUtf8();
    const Result result(PQexecParams(m_conn, utf8.constData(), 0, nullptr, nullptr, nullptr, nullptr, 0));
    switch (result ? PQresultStatus(result.get()) : PGRES_FATAL_ERROR) {
    case PGRES_TUPLES_OK: return recordsetOf(result.get(), m_source);
    case PGRES_COMMAND_OK: return BufferedRecordset::closed();
    case PGRES_EMPTY_QUERY:
        platform::raise(errc::CommandTextRefused, m_source, QStringLiteral("the statement text is empty"));
    case PGRES_COPY_IN:
    case PGRES_COPY_OUT:
    case PGRES_COPY_BOTH:
        // The connection is stuck in the copy protocol; start afresh with the next statement.
        m_lost = true;
        platform::raise(errc::CommandTextRefused, m_source, QStringLiteral("COPY statements cannot run here"));
    default: fail(result.get());
    }
}

} // namespace quarn::data
