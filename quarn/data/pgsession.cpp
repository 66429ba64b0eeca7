// Running statements on PostgreSQL: connecting, bounded waits, results into recordsets, the
// statement cache, journalled changes, the read snapshot and the lookups read ahead.
#include "pgsession.h"

#include "bufferedrecordset.h"
#include "endofturn.h"
#include "errorcodes.h"
#include "failuretexts.h"
#include "pgcatalogcheck.h"
#include "pgparameters.h"
#include "pgreadahead.h"
#include "pgstatementtext.h"
#include "secretmask.h"
#include "statementshape.h"
#include "utf8check.h"

#include "platform/error.h"


#include <libpq-fe.h>

#include <QVarLengthArray>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

namespace quarn::data {

using platform::Variant;

namespace {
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

// Copies one cell of the result into the recordset, as a value of its column's kind. A number
// or date-time the client cannot read stays text.
void appendCell(BufferedRecordset &rows, const PGresult *r, int row, int column, Kind kind, const QString &source)
{
    if (PQgetisnull(r, row, column)) {
        rows.appendNull();
        return;
    }
    const char *text = PQgetvalue(r, row, column);
    const int length = PQgetlength(r, row, column);
    switch (kind) {
    case Kind::Integer: {
        // The server writes whole numbers as digits after an optional minus sign.
        std::int64_t v = 0;
        const auto [end, error] = std::from_chars(text, text + length, v);
        if (error == std::errc() && end == text + length)
            return rows.appendInteger(v);
        break;
    }
    case Kind::Real: {
        bool ok = false;
        const double v = QByteArray::fromRawData(text, length).toDouble(&ok);
        if (ok)
            return rows.appendReal(v);
        break;
    }
    case Kind::Boolean: return rows.appendBoolean(text[0] == 't');
    case Kind::Binary: {
        size_t size = 0;
        unsigned char *bytes = PQunescapeBytea(reinterpret_cast<const unsigned char *>(text), &size);
        if (!bytes)
            break;
        rows.appendBinary(reinterpret_cast<const char *>(bytes), qsizetype(size));
        PQfreemem(bytes);
        return;
    }
    case Kind::DateTime:
        // "infinity", BC dates and the like are no calendar date-time: they stay text.
        if (rows.appendDateTimeText(text, length))
            return;
        break;
    case Kind::Text: break;
    }
    // A SQL_ASCII database hands back whatever bytes were stored.
    if (!rows.appendText(text, length))
        raiseInvalidUtf8(PQfname(r, column), source);
}

// A shape's values, each typed as its literal would have been: a whole number as int4 or int8,
// a quoted text left to the server "in the same way it would do for an untyped literal string".
void assignShapeParameters(PgParameters &p, const StatementShape &shape, const QString &source)
{
    p.assign(shape.values, source);
    for (std::size_t i = 0; i < shape.kinds.size(); ++i)
        p.setType(i, shape.kinds[i] == StatementShape::Kind::Int32 ? Oid(Int4Oid)
                     : shape.kinds[i] == StatementShape::Kind::Int64 ? Oid(Int8Oid)
                                                                     : Oid(0));
}

bool sameColumns(const PGresult *r, const std::vector<unsigned int> &types)
{
    if (std::size_t(PQnfields(r)) != types.size())
        return false;
    for (int c = 0; c < PQnfields(r); ++c)
        if (PQftype(r, c) != types[std::size_t(c)])
            return false;
    return true;
}

// `names` and `types`: the columns as a cached statement knows them, filled in from the result
// when they are empty or do not match it.
platform::ComPtr<platform::IRecordset> recordsetOf(const PGresult *r, const QString &source,
                                                   std::shared_ptr<const ColumnNames> *names = nullptr,
                                                   std::vector<unsigned int> *types = nullptr)
{
    const int columns = PQnfields(r);
    const int rows = PQntuples(r);
    QVarLengthArray<Kind, 16> kinds(columns);
    for (int c = 0; c < columns; ++c)
        kinds[c] = kindOf(PQftype(r, c));
    std::shared_ptr<const ColumnNames> known;
    if (names && *names && types && sameColumns(r, *types)) {
        known = *names;
    } else {
        QStringList list;
        list.reserve(columns);
        for (int c = 0; c < columns; ++c)
            list.append(QString::fromUtf8(PQfname(r, c)));
        known = std::make_shared<const ColumnNames>(std::move(list), names != nullptr);
        if (names && types) {
            *names = known;
            types->clear();
            for (int c = 0; c < columns; ++c)
                types->push_back(PQftype(r, c));
        }
    }
    auto recordset = BufferedRecordset::open(std::move(known));
    for (int row = 0; row < rows; ++row)
        for (int c = 0; c < columns; ++c)
            appendCell(*recordset, r, row, c, kinds[c], source);
    return recordset;
}
} // namespace

namespace {
// The turn's reads see one state of the database and can change nothing in it.
const char kBeginSnapshot[] = "begin transaction isolation level repeatable read, read only";
// Statements sent ahead in one batch: a few while a guess is not confirmed yet (a wrong one costs
// the server their work and the client the wait for their results), then, once a guess was
// answered, the most a batch may hold (each result in flight costs the client a few kilobytes
// until it is taken). On a distant server each batch waited for costs one round trip.
constexpr std::size_t kFirstBatch = 32;
constexpr std::size_t kLargestBatch = 1024;

const char *stateOf(const PGresult *r)
{
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

// A read that fails inside the read-only snapshot because it would write (a function with side
// effects, SELECT ... FOR UPDATE): as written, outside the snapshot, it may well succeed.
bool wouldWrite(const PGresult *r) { return std::strcmp(stateOf(r), "25006") == 0; }
} // namespace

// Server notices ("relation already exists, skipping") are no errors; libpq would print them.
// One of severity FATAL or PANIC is the server ending the session (an administrator's
// pg_terminate_backend, a shutdown): while the connection is idle libpq hands it over as a notice,
// and the end of the stream may come only a moment after it. The session takes it for the end at
// once, so that the next statement reconnects instead of being sent into a closing connection.
void PgSession::onNotice(void *session, const pg_result *notice)
{
    const char *severity = PQresultErrorField(notice, PG_DIAG_SEVERITY_NONLOCALIZED);
    if (severity && (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0))
        static_cast<PgSession *>(session)->m_farewell = true;
}

PgSession::PgSession(const DatabaseAddress &address, const ConnectionOptions &options, QString source,
                     std::shared_ptr<StatementCanceller> canceller)
    : m_address(address)
    , m_options(options)
    , m_source(std::move(source))
    , m_canceller(std::move(canceller))
{
    // A password that was typed in goes only into this connection's settings, never into the
    // environment, and is masked wherever a text might repeat it.
    if (!m_options.password.isEmpty())
        maskSecret(m_options.password);
    m_conn = connect();
    if (!m_conn)
        platform::raise(errc::DatabaseError, m_source, withoutSecrets(failuretext::openFailed(m_connectError)));
    m_canceller->setPostgres(this, PgCancel(PQgetCancel(m_conn.get())));
    m_readAhead = std::make_unique<ReadAhead>(*this);
}

PgSession::~PgSession()
{
    m_canceller->clear(this);
    m_endOfTurn.reset();
}

PgConnection PgSession::connect()
{
    // Everything the connection string gives, as libpq split it; the host's own bounds where it
    // sets none. Texts are always exchanged in UTF-8.
    std::vector<std::pair<QByteArray, QByteArray>> settings;
    for (const auto &setting : m_address.settings)
        if (setting.first != "client_encoding")
            settings.push_back(setting);
    const auto byDefault = [&](const char *key, const QByteArray &value) {
        if (!m_address.sets(key))
            settings.emplace_back(key, value);
    };
    byDefault("connect_timeout", QByteArray::number(m_options.connectTimeoutSeconds));
    // The client's side of noticing a server that vanished without closing the connection.
    byDefault("keepalives", "1");
    byDefault("keepalives_idle", QByteArray::number(bounds::KeepaliveIdleSeconds));
    byDefault("keepalives_interval", QByteArray::number(bounds::KeepaliveIntervalSeconds));
    byDefault("keepalives_count", QByteArray::number(bounds::KeepaliveCount));
    byDefault("tcp_user_timeout", QByteArray::number(bounds::TcpUserTimeoutMs));
    byDefault("application_name", "quarn");
    settings.emplace_back("client_encoding", "UTF8");
    // Without a password of ours libpq reads PGPASSWORD, ~/.pgpass or the passfile itself.
    if (!m_options.password.isEmpty())
        settings.emplace_back("password", m_options.password.toUtf8());
    std::vector<const char *> keys, values;
    for (const auto &[key, value] : settings) {
        keys.push_back(key.constData());
        values.push_back(value.constData());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    // expand_dbname 0: the string was expanded already; a database name is a name, never read
    // as further connection settings.
    PgConnection conn(PQconnectdbParams(keys.data(), values.data(), 0));
    if (conn && PQstatus(conn.get()) == CONNECTION_OK && PQsetnonblocking(conn.get(), 1) == 0) {
        PQsetNoticeReceiver(conn.get(), &PgSession::onNotice, this);
        m_farewell = false; // the farewell of the connection this one replaces
        return conn;
    }
    const bool wantsPassword = conn && m_options.password.isEmpty() && PQconnectionNeedsPassword(conn.get());
    m_connectError = conn ? QString::fromUtf8(PQerrorMessage(conn.get())) : QStringLiteral("out of memory");
    if (wantsPassword)
        platform::raise(errc::PasswordRequired, m_source, QStringLiteral("password required (set PGPASSWORD or ~/.pgpass)"));
    return nullptr;
}

void PgSession::reopen()
{
    // Whatever was in flight, and the snapshot, went with the old connection.
    m_endingSnapshot = false;
    m_ahead.clear();
    m_readAhead->forget();
    m_snapshotOpen = false;
    m_prediction.stop();
    m_canceller->clear(this);
    m_conn.reset();
    m_conn = connect();
    if (!m_conn)
        platform::raise(errc::ConnectionRefused, m_source,
                        withoutSecrets(failuretext::refused(m_connectError)));
    m_canceller->setPostgres(this, PgCancel(PQgetCancel(m_conn.get())));
    m_lost = false;
    m_needsSetup = true;
    if (m_options.reopened)
        m_options.reopened();
}

void PgSession::flush()
{
    m_exchangeStarted.start();
    m_exchangeBoundMs = qint64(m_options.statementMs) + bounds::AnswerGraceMs;
    for (;;) {
        const int left = PQflush(m_conn.get());
        if (left <= 0)
            return; // all sent, or the connection broke: the result says so
        waitForServer(true);
    }
}

PgResult PgSession::nextResult()
{
    while (PQisBusy(m_conn.get()) && PQstatus(m_conn.get()) != CONNECTION_BAD)
        waitForServer(false);
    return PgResult(PQgetResult(m_conn.get()));
}

PgResult PgSession::lastResult()
{
    flush();
    PgResult kept;
    while (PgResult r = nextResult()) {
        const auto status = PQresultStatus(r.get());
        // As PQexec(): the first error wins, otherwise the last result.
        if (kept && PQresultStatus(kept.get()) == PGRES_FATAL_ERROR)
            continue;
        kept = std::move(r);
        if (status == PGRES_COPY_IN || status == PGRES_COPY_OUT || status == PGRES_COPY_BOTH)
            break; // no end comes without taking part in the copy
    }
    return kept;
}

PgResult PgSession::exec(const char *sql)
{
    if (!PQsendQuery(m_conn.get(), sql))
        return PgResult(PQmakeEmptyPGresult(m_conn.get(), PGRES_FATAL_ERROR));
    return lastResult();
}

PgResult PgSession::execParams(const QByteArray &sql, const PgParameters &p)
{
    if (!PQsendQueryParams(m_conn.get(), sql.constData(), p.count(), p.types(), p.values(), p.lengths(), p.formats(), 0))
        return PgResult(PQmakeEmptyPGresult(m_conn.get(), PGRES_FATAL_ERROR));
    return lastResult();
}

PgResult PgSession::execPrepared(const QByteArray &name, const PgParameters &p)
{
    if (!PQsendQueryPrepared(m_conn.get(), name.constData(), p.count(), p.values(), p.lengths(), p.formats(), 0))
        return PgResult(PQmakeEmptyPGresult(m_conn.get(), PGRES_FATAL_ERROR));
    return lastResult();
}

void PgSession::waitForServer(bool toWrite)
{
    const int fd = PQsocket(m_conn.get());
    if (fd < 0)
        return; // libpq has found the connection broken and says so in the result
    m_canceller->setRunning(true);
    struct NotRunning
    {
        StatementCanceller &canceller;
        ~NotRunning() { canceller.setRunning(false); }
    } notRunning{*m_canceller};
    for (;;) {
        // After a cancel request the server has a short while to end the statement itself.
        if (m_canceller->requests() != m_cancelMark && !m_cancelSeen) {
            m_cancelSeen = true;
            m_exchangeBoundMs = std::min(m_exchangeBoundMs, m_exchangeStarted.elapsed() + bounds::CancelAnswerMs);
        }
        const qint64 left = m_exchangeBoundMs - m_exchangeStarted.elapsed();
        if (left <= 0)
            noAnswer();
        pollfd waiting[2] = {{fd, short(POLLIN | (toWrite ? POLLOUT : 0)), 0}, {m_canceller->wakeFd(), POLLIN, 0}};
        const int ready = ::poll(waiting, waiting[1].fd >= 0 ? 2 : 1, int(left));
        if (ready < 0 && errno != EINTR)
            return;
        if (ready <= 0)
            continue;
        if (waiting[1].revents)
            m_canceller->drainWake();
        if (waiting[0].revents) {
            // What arrived is read; a broken connection shows in the status, and libpq's result.
            if (waiting[0].revents & (POLLIN | POLLERR | POLLHUP))
                PQconsumeInput(m_conn.get());
            return;
        }
    }
}

void PgSession::noAnswer()
{
    const double waited = double(m_exchangeStarted.elapsed()) / 1000.0;
    // Whatever the server still sends for this connection is never read: the next statement
    // makes a new one.
    m_lost = true;
    if (m_cancelSeen)
        platform::raise(errc::StatementCancelled, m_source,
                        failuretext::cancelledForExit(QStringLiteral("数据库服务器没有回应取消请求")));
    platform::raise(errc::ConnectionLost, m_source,
                    failuretext::noAnswer(pgStatementKind(m_statement) == PgStatementKind::Changes, waited));
}

bool PgSession::closedWhileIdle()
{
    const int fd = PQsocket(m_conn.get());
    if (fd < 0)
        return true;
    // Something that came while idle is a notice, a changed setting, or the server's farewell
    // followed by the end of the stream, which only a further read sees.
    for (int reads = 0; reads < 8; ++reads) {
        pollfd waiting{fd, POLLIN, 0};
        int ready;
        do
            ready = ::poll(&waiting, 1, 0);
        while (ready < 0 && errno == EINTR);
        if (ready <= 0)
            return false; // nothing (more) arrived: as far as can be told without asking the server, it is there
        if (PQconsumeInput(m_conn.get()) == 0 || PQstatus(m_conn.get()) == CONNECTION_BAD || m_farewell)
            return true;
        while (PGnotify *notice = PQnotifies(m_conn.get()))
            PQfreemem(notice);
    }
    return false;
}

QByteArray PgSession::sessionSettings(int statementMs)
{
    // One exchange for all of them. The waits are bounded on the server (a lock wait, a
    // statement), and the server looks after a client that vanished: it checks the socket while a
    // statement runs and probes an idle connection.
    return QStringLiteral("SET standard_conforming_strings = on; SET DateStyle = ISO; "
                       "SET lock_timeout = %1; SET statement_timeout = %2; "
                       "SET client_connection_check_interval = %3; SET tcp_keepalives_idle = %4; "
                       "SET tcp_keepalives_interval = %5; SET tcp_keepalives_count = %6")
            .arg(bounds::LockWaitMs)
            .arg(statementMs)
            .arg(bounds::ClientCheckIntervalMs)
            .arg(bounds::KeepaliveIdleSeconds)
            .arg(bounds::KeepaliveIntervalSeconds)
            .arg(bounds::KeepaliveCount)
            .toLatin1();
}

void PgSession::applySessionSettings()
{
    // A new connection has none of the old one's prepared statements.
    if (m_needsSetup)
        forgetStatements(false);
    const PgResult set = exec(sessionSettings(m_options.statementMs).constData());
    if (!set || PQresultStatus(set.get()) != PGRES_COMMAND_OK) {
        if (PQstatus(m_conn.get()) == CONNECTION_BAD)
            m_lost = true;
        const QString why = withoutSecrets(failuretext::oneLine(QString::fromUtf8(PQerrorMessage(m_conn.get()))));
        platform::raise(errc::DatabaseError, m_source,
                        QStringLiteral("refusing to run statements: the session settings could not be made%1")
                            .arg(why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why)));
    }
    const PgResult show = exec("SHOW standard_conforming_strings");
    const bool on = show && PQresultStatus(show.get()) == PGRES_TUPLES_OK && PQntuples(show.get()) == 1
        && std::strcmp(PQgetvalue(show.get(), 0, 0), "on") == 0;
    if (!on) {
        if (PQstatus(m_conn.get()) == CONNECTION_BAD)
            m_lost = true;
        const QString why = withoutSecrets(QString::fromUtf8(PQerrorMessage(m_conn.get())).trimmed());
        platform::raise(errc::DatabaseError, m_source,
                        QStringLiteral("refusing to run statements: standard_conforming_strings could not be "
                                       "switched on for this connection%1")
                            .arg(why.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(why)));
    }
}

void PgSession::makeReady()
{
    finishSnapshotEnd();
    // Statements in flight: the next one is answered from them, or they are dropped before it
    // runs; a lost connection shows in their results.
    if (m_readAhead->active() && !m_lost && PQstatus(m_conn.get()) == CONNECTION_OK)
        return;
    if (!m_lost && m_conn && PQstatus(m_conn.get()) == CONNECTION_OK) {
        const auto transaction = PQtransactionStatus(m_conn.get());
        if (closedWhileIdle()) {
            m_lost = true;
            // The open transaction went with the connection: a statement of it must not run on
            // a new one as if nothing had happened. The statement after this one reconnects.
            // The turn's read snapshot is the session's own: nothing of the caller's is lost.
            if ((transaction == PQTRANS_INTRANS || transaction == PQTRANS_INERROR) && !m_snapshotOpen)
                platform::raise(errc::ConnectionLost, m_source,
                                withoutSecrets(failuretext::lostTransaction(QString::fromUtf8(PQerrorMessage(m_conn.get())))));
        }
    }
    if (m_lost || !m_conn || PQstatus(m_conn.get()) == CONNECTION_BAD)
        reopen();
    // The server reports this setting whenever it changes, so a statement that switched it off
    // is noticed here without a round trip.
    const char *standardStrings = PQparameterStatus(m_conn.get(), "standard_conforming_strings");
    if (m_needsSetup || !standardStrings || std::strcmp(standardStrings, "on") != 0) {
        applySessionSettings();
        m_needsSetup = false;
    }
}

void PgSession::fail(const pg_result *r)
{
    if (PQstatus(m_conn.get()) == CONNECTION_BAD)
        m_lost = true;
    QString text;
    QString state;
    if (r) {
        text = QString::fromUtf8(PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY)).trimmed();
        if (text.isEmpty())
            text = QString::fromUtf8(PQresultErrorMessage(r)).trimmed();
        state = QString::fromLatin1(PQresultErrorField(r, PG_DIAG_SQLSTATE));
    }
    // The server ends the session after this answer (terminated by an administrator, or the
    // server shutting down), whether or not libpq has read the end of the stream yet.
    if (state == QLatin1String("57P01") || state == QLatin1String("57P02"))
        m_lost = true;
    if (text.isEmpty())
        text = QString::fromUtf8(PQerrorMessage(m_conn.get())).trimmed();
    if (text.isEmpty())
        text = m_lost ? QStringLiteral("the database server closed the connection")
                      : QStringLiteral("the statement failed without a message from the database server");
    if (!state.isEmpty())
        text += QStringLiteral(" (SQLSTATE %1)").arg(state);
    const double waited = double(m_statementStarted.elapsed()) / 1000.0;
    if (m_lost)
        platform::raise(errc::ConnectionLost, m_source,
                        withoutSecrets(failuretext::lostDuring(pgStatementKind(m_statement) == PgStatementKind::Changes, text)));
    if (state == QLatin1String("55P03")) // lock_not_available: lock_timeout ran out
        platform::raise(errc::DatabaseBusy, m_source, withoutSecrets(failuretext::lockWait(waited, text)));
    if (state == QLatin1String("57014")) { // query_canceled: by us, or by statement_timeout
        if (m_canceller->requests() != m_cancelMark)
            platform::raise(errc::StatementCancelled, m_source, withoutSecrets(failuretext::cancelledForExit(text)));
        platform::raise(errc::DatabaseBusy, m_source,
                        withoutSecrets(failuretext::statementTime(waited, m_options.statementMs / 1000, text)));
    }
    platform::raise(errc::DatabaseError, m_source, withoutSecrets(text));
}

StatementResult PgSession::resultOf(const pg_result *r, Cached *cached)
{
    StatementResult out;
    switch (r ? PQresultStatus(r) : PGRES_FATAL_ERROR) {
    case PGRES_TUPLES_OK:
        out.rows = cached ? recordsetOf(r, m_source, &cached->columns, &cached->types) : recordsetOf(r, m_source);
        break;
    case PGRES_COMMAND_OK: out.rows = BufferedRecordset::closed(); break;
    case PGRES_EMPTY_QUERY:
        platform::raise(errc::CommandTextRefused, m_source, QStringLiteral("the statement text is empty"));
    case PGRES_COPY_IN:
    case PGRES_COPY_OUT:
    case PGRES_COPY_BOTH:
        // The connection is stuck in the copy protocol; start afresh with the next statement.
        m_lost = true;
        platform::raise(errc::CommandTextRefused, m_source, QStringLiteral("COPY statements cannot run here"));
    default: fail(r);
    }
    const char *changed = PQcmdTuples(const_cast<PGresult *>(r)); // "" for other commands: 0
    std::from_chars(changed, changed + std::strlen(changed), out.rowsChanged);
    return out;
}

void PgSession::begin(const QString &sql)
{
    m_statement = sql;
    m_statementStarted.start();
    m_cancelMark = m_canceller->requests();
    m_cancelSeen = false;
}

StatementResult PgSession::run(const QString &sql, const platform::VariantList &values)
{
    endReadSnapshot(); // the statement may write
    finishSnapshotEnd();
    begin(sql);
    QString text = sql;
    if (!values.isEmpty()) {
        int placeholders = 0;
        text = pgNumberedPlaceholders(sql, placeholders);
        if (placeholders != values.size())
            platform::raise(errc::WrongArgumentCount, m_source,
                            QStringLiteral("the statement has %1 placeholders but %2 values were given")
                                .arg(placeholders)
                                .arg(values.size()));
    }
    const QByteArray utf8 = text.toUtf8();
    // Without a ";" the text cannot hold a second statement, so the simple protocol, one message
    // cheaper for the server, keeps the rule too. With one (even inside a quoted text) the
    // extended protocol lets the server refuse a second statement.
    if (values.isEmpty() && !utf8.contains(';')) {
        const PgResult result = exec(utf8.constData());
        return resultOf(result.get());
    }
    const PgParameters p(values, m_source);
    const PgResult result = execParams(utf8, p);
    return resultOf(result.get());
}

// libpq's pipeline mode for the span of one exchange: queries are queued, each
// sync sends them in one go and waits once. Left in any case: the next statement runs outside it.
class PgSession::Pipeline
{
public:
    explicit Pipeline(PgSession &session) : m_session(session), m_conn(session.m_conn.get())
    {
        if (PQenterPipelineMode(m_conn) != 1)
            m_session.fail(nullptr);
    }
    ~Pipeline()
    {
        if (PQpipelineStatus(m_conn) != PQ_PIPELINE_OFF && PQexitPipelineMode(m_conn) != 1)
            m_session.m_lost = true; // results left over: the next statement starts on a fresh connection
    }
    Pipeline(const Pipeline &) = delete;
    Pipeline &operator=(const Pipeline &) = delete;

    void prepare(const QByteArray &name, const QByteArray &sql, const PgParameters &p)
    {
        if (!PQsendPrepare(m_conn, name.constData(), sql.constData(), p.count(), p.types()))
            m_failedToSend = true;
        ++m_queued;
    }
    void sendPrepared(const QByteArray &name, const PgParameters &p)
    {
        if (!PQsendQueryPrepared(m_conn, name.constData(), p.count(), p.values(), p.lengths(), p.formats(), 0))
            m_failedToSend = true;
        ++m_queued;
    }

    void send(const QByteArray &sql, const PgParameters *p = nullptr)
    {
        if (!PQsendQueryParams(m_conn, sql.constData(), p ? p->count() : 0, p ? p->types() : nullptr,
                               p ? p->values() : nullptr, p ? p->lengths() : nullptr, p ? p->formats() : nullptr, 0))
            m_failedToSend = true;
        ++m_queued;
    }

    // Ends a group of queries: outside a transaction the server runs each group as a transaction
    // of its own, and a failure in one skips the rest of that group only. Nothing is read yet.
    void endGroup()
    {
        if (PQpipelineSync(m_conn) != 1)
            m_failedToSend = true;
        ++m_groups;
    }

    // Ends the last group, sends what is queued and reads one result per query, in the order
    // they were queued. Missing results (a lost server) come back as null entries.
    std::vector<PgResult> exchange()
    {
        std::vector<PgResult> results;
        const int expected = std::exchange(m_queued, 0);
        if (!m_failedToSend)
            endGroup();
        const int groups = std::exchange(m_groups, 0);
        if (std::exchange(m_failedToSend, false)) {
            m_session.m_lost = PQstatus(m_conn) == CONNECTION_BAD;
            results.resize(std::size_t(expected));
            return results;
        }
        m_session.flush();
        int nulls = 0, syncs = 0;
        while (syncs < groups) {
            PgResult r = m_session.nextResult();
            if (!r) {
                // One null ends each query's results; two in a row: nothing more is coming.
                if (++nulls == 2 || PQstatus(m_conn) == CONNECTION_BAD)
                    break;
                continue;
            }
            nulls = 0;
            if (PQresultStatus(r.get()) == PGRES_PIPELINE_SYNC)
                ++syncs;
            else
                results.push_back(std::move(r));
        }
        if (PQstatus(m_conn) == CONNECTION_BAD)
            m_session.m_lost = true;
        results.resize(std::size_t(expected));
        return results;
    }

private:
    PgSession &m_session;
    PGconn *m_conn;
    int m_queued = 0;
    int m_groups = 0;
    bool m_failedToSend = false;
};

StatementResult PgSession::runJournalled(const QString &sql, const JournalContext &context)
{
    endReadSnapshot();
    finishSnapshotEnd();
    // The server journals what a statement removes itself (a trigger on LogonInfo), with what it
    // knows of the session; the module's name is the one thing it takes from the client.
    if (pgStatementKind(sql) == PgStatementKind::Changes && PQtransactionStatus(m_conn.get()) != PQTRANS_INERROR)
        run(QStringLiteral("select set_config('quarn.module', ?, false)"), {context.moduleName});
    return run(sql);
}

namespace {
// The server no longer has the statement (DEALLOCATE, DISCARD), or its result would now have other
// columns (a table was altered): the statement did not run, and the cache is out of date.
bool statementOutOfDate(const PGresult *r)
{
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return state && (std::strcmp(state, "26000") == 0 || std::strcmp(state, "0A000") == 0);
}
} // namespace

namespace {
// Whether a statement failed because it waited too long or was stopped: a lock wait past
// lock_timeout, a cancel or statement_timeout, the server's intervention, a deadlock.
bool endedWaiting(const PGresult *r)
{
    const char *state = r ? PQresultErrorField(r, PG_DIAG_SQLSTATE) : nullptr;
    return state && (std::strcmp(state, "55P03") == 0 || std::strncmp(state, "57", 2) == 0 || std::strncmp(state, "40", 2) == 0);
}
} // namespace

namespace {
bool succeeded(const PGresult *r)
{
    const auto status = r ? PQresultStatus(r) : PGRES_FATAL_ERROR;
    return status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
}

// Takes the names whose deallocation the server confirmed off `unneeded`: done, or the server has
// no such statement (a module's "deallocate all"); either way it holds it no more. Any other answer
// leaves the name for the next exchange. A lost connection took all of them.
void confirmDeallocated(QByteArrayList &unneeded, const QByteArrayList &sent, const std::vector<PgResult> &results,
                        bool lost)
{
    if (lost) {
        unneeded.clear();
        return;
    }
    for (qsizetype i = 0; i < sent.size(); ++i)
        if (succeeded(results[std::size_t(i)].get()) || std::strcmp(stateOf(results[std::size_t(i)].get()), "26000") == 0)
            unneeded.removeOne(sent[i]);
}
} // namespace

void PgSession::assignCheckValues(const QByteArray &epoch, const QByteArray &names)
{
    m_checkValues.assign({QString::fromUtf8(epoch), QString::fromUtf8(names)}, m_source);
}

bool PgSession::stillReadsAsWritten(Cached &entry, const pgcatalog::Answer &check)
{
    if (!check.ran)
        return false;
    if (check.epoch != entry.epoch) {
        if (check.fingerprint.isEmpty() || check.fingerprint != entry.fingerprint)
            return false;
        entry.epoch = check.epoch; // other commits, nothing this statement reads
    }
    entry.checkedInSnapshot = m_snapshotNumber;
    return true;
}

// A statement prepared on the server keeps the parameter types the server inferred at the
// prepare, and the server reads it again with those types after any change to the tables it
// names: `where k = $1` prepared while k was an integer compares with an integer ever after,
// where the text as written would read '1' as text. So the answer of a cached statement counts
// only when the catalog check run right after it (see pgcatalogcheck.h) shows the catalog as it
// was at the prepare; otherwise the statement is prepared afresh and run again, at the cost of
// one round trip and one parse, once per change.
std::optional<StatementResult> PgSession::runShaped(const StatementShape &shape)
{
    dropAhead();
    finishSnapshotEnd();
    // Inside a transaction a statement out of date would abort the caller's work: as written.
    // The turn's read snapshot is the session's own.
    const auto transaction = PQtransactionStatus(m_conn.get());
    if (!m_options.cacheStatements
        || !(transaction == PQTRANS_IDLE || (transaction == PQTRANS_INTRANS && m_snapshotOpen)))
        return std::nullopt;
    begin(shape.text);
    Cached *entry = m_cache.find(shape.key);
    const bool opens = opensSnapshot();
    if (!entry || !m_checkPrepared) {
        if (entry) {
            m_unneeded.append(entry->name);
            m_cache.remove(shape.key);
        }
        return firstUse(shape, opens);
    }
    PgParameters &p = m_shapeValues;
    assignShapeParameters(p, shape, m_source);
    assignCheckValues(entry->epoch, entry->names);
    std::vector<PgResult> results;
    {
        Pipeline pipeline(*this);
        if (opens)
            pipeline.send(kBeginSnapshot);
        pipeline.sendPrepared(entry->name, p);
        // A group of its own: outside a transaction the check runs also after the statement
        // failed, and tells whether the failure is the statement's own.
        pipeline.endGroup();
        pipeline.sendPrepared(pgcatalog::kName, m_checkValues);
        results = pipeline.exchange();
    }
    if (opens && (!results[0] || PQresultStatus(results[0].get()) != PGRES_COMMAND_OK)) {
        afterFailedRead();
        fail(results[0].get());
    }
    const std::size_t first = opens ? 1 : 0;
    const pg_result *r = results[first].get();
    const pg_result *checked = results[first + 1].get();
    if (std::strcmp(stateOf(checked), "26000") == 0)
        m_checkPrepared = false; // a module deallocated it
    if (m_lost || PQstatus(m_conn.get()) == CONNECTION_BAD) {
        afterFailedRead();
        fail(succeeded(r) ? checked : r);
    }
    if (PQresultStatus(r) != PGRES_TUPLES_OK) {
        if (statementOutOfDate(r)) {
            afterFailedRead();
            if (PQtransactionStatus(m_conn.get()) == PQTRANS_IDLE) {
                forgetStatements(true);
                return std::nullopt;
            }
        }
        if (m_snapshotOpen && wouldWrite(r)) {
            afterFailedRead();
            return std::nullopt;
        }
    }
    if (!stillReadsAsWritten(*entry, pgcatalog::answerOf(checked))) {
        m_unneeded.append(entry->name);
        m_cache.remove(shape.key);
        if (!succeeded(r)) {
            // Inside the snapshot the failure aborted it before the check could run: whether it
            // is the statement's own, the text as written tells.
            afterFailedRead();
            return std::nullopt;
        }
        return firstUse(shape, false);
    }
    try {
        return resultOf(r, entry);
    } catch (...) {
        afterFailedRead();
        throw;
    }
}

// The statement is parsed and run in one exchange with the server, so that its first use costs
// no round trip more than running it as written. Statements let go of are deallocated first, in
// the same exchange and outside any transaction (a failing one would abort it), so that the
// server holds no more of them than the cache.
std::optional<StatementResult> PgSession::firstUse(const StatementShape &shape, bool opensSnapshot)
{
    PgParameters &p = m_shapeValues;
    assignShapeParameters(p, shape, m_source);
    const QByteArray name = "quarn_s" + QByteArray::number(++m_statementNumber);
    Cached *entry = &m_cache.add(shape.key, Cached{name, {}, {}, pgcatalog::namesOf(shape.text), {}, {}, 0},
                                 [this](Cached &evicted) { m_unneeded.append(evicted.name); });
    assignCheckValues({}, entry->names); // no epoch: the fingerprint is always made
    const bool idle = PQtransactionStatus(m_conn.get()) == PQTRANS_IDLE;
    const QByteArrayList unneeded = idle ? m_unneeded : QByteArrayList();
    const bool prepareCheck = !m_checkPrepared;
    std::vector<PgResult> results;
    {
        Pipeline pipeline(*this);
        for (const QByteArray &old : unneeded) {
            pipeline.send("deallocate " + old);
            pipeline.endGroup();
        }
        if (opensSnapshot)
            pipeline.send(kBeginSnapshot);
        if (prepareCheck)
            pipeline.prepare(pgcatalog::kName, pgcatalog::kQuery, m_checkValues);
        pipeline.sendPrepared(pgcatalog::kName, m_checkValues);
        pipeline.prepare(name, shape.text.toUtf8(), p);
        pipeline.sendPrepared(name, p);
        pipeline.endGroup();
        pipeline.sendPrepared(pgcatalog::kName, m_checkValues);
        results = pipeline.exchange();
    }
    const bool lost = m_lost || PQstatus(m_conn.get()) == CONNECTION_BAD;
    confirmDeallocated(m_unneeded, unneeded, results, lost);
    auto at = results.begin() + unneeded.size();
    if (opensSnapshot) {
        const pg_result *begun = (at++)->get();
        if (!begun || PQresultStatus(begun) != PGRES_COMMAND_OK) {
            m_cache.remove(shape.key);
            afterFailedRead();
            fail(begun);
        }
    }
    if (prepareCheck) {
        const pg_result *made = (at++)->get();
        // Prepared already, or a server too old for the check: without it nothing would show a
        // schema change, so this session then runs every statement as written.
        m_checkPrepared = succeeded(made) || std::strcmp(stateOf(made), "42P05") == 0;
        if (!lost && !m_checkPrepared && made && PQresultStatus(made) == PGRES_FATAL_ERROR && !endedWaiting(made))
            m_options.cacheStatements = false;
    }
    const pg_result *checkedBefore = (at++)->get();
    const pg_result *prepared = (at++)->get();
    const pg_result *executed = (at++)->get();
    const pgcatalog::Answer before = pgcatalog::answerOf(checkedBefore);
    const pgcatalog::Answer after = pgcatalog::answerOf((at++)->get());
    if (std::strcmp(stateOf(checkedBefore), "26000") == 0)
        m_checkPrepared = false; // a module deallocated it

    if (!prepared || PQresultStatus(prepared) != PGRES_COMMAND_OK) {
        m_cache.remove(shape.key);
        afterFailedRead();
        // Nothing ran. Written out, the statement gives its own error; but once the server is
        // gone nothing is sent again, nor after a wait that ran past its bound or was cancelled
        // (the tables are locked while the statement is prepared): the text would wait again.
        if (lost || endedWaiting(prepared))
            fail(prepared);
        return std::nullopt;
    }
    // The statement was read as the catalog stood between the two checks: it is kept when what
    // it reads did not change in between. Its epoch is kept only when nothing at all committed in
    // between; otherwise its next check compares fingerprints.
    if (before.fingerprint.isEmpty() || before.fingerprint != after.fingerprint) {
        m_cache.remove(shape.key);
        m_unneeded.append(name);
        entry = nullptr;
    } else {
        entry->fingerprint = after.fingerprint;
        if (before.epoch == after.epoch)
            entry->epoch = after.epoch;
        entry->checkedInSnapshot = m_snapshotNumber;
    }
    if (m_snapshotOpen && wouldWrite(executed)) {
        afterFailedRead();
        return std::nullopt;
    }
    try {
        return resultOf(executed, entry);
    } catch (...) {
        afterFailedRead();
        throw;
    }
}

// Deallocates the statements let go of while a transaction was open. Never raises.
void PgSession::deallocateUnneeded()
{
    if (m_unneeded.isEmpty() || m_lost || !m_conn || PQstatus(m_conn.get()) != CONNECTION_OK
        || PQtransactionStatus(m_conn.get()) != PQTRANS_IDLE)
        return;
    const QByteArrayList unneeded = m_unneeded;
    try {
        std::vector<PgResult> results;
        {
            Pipeline pipeline(*this);
            for (const QByteArray &old : unneeded) {
                pipeline.send("deallocate " + old);
                pipeline.endGroup();
            }
            results = pipeline.exchange();
        }
        confirmDeallocated(m_unneeded, unneeded, results, m_lost || PQstatus(m_conn.get()) == CONNECTION_BAD);
    } catch (const platform::Error &) {
        m_lost = true;
    }
}

bool PgSession::opensSnapshot()
{
    if (!m_options.shareReadSnapshotPerTurn || m_snapshotOpen || PQtransactionStatus(m_conn.get()) != PQTRANS_IDLE)
        return false;
    if (!m_endOfTurn)
        m_endOfTurn = std::make_unique<EndOfTurn>([this] {
            endReadSnapshot();
            m_prediction.release();
        });
    if (!m_endOfTurn->arm())
        return false; // no event loop here to end it
    m_snapshotOpen = true;
    ++m_snapshotNumber;
    return true;
}

void PgSession::afterFailedRead()
{
    if (!m_snapshotOpen)
        return;
    endReadSnapshot();
    finishSnapshotEnd(); // what follows may run at once, outside the snapshot
}

void PgSession::endReadSnapshot()
{
    dropAhead();
    if (!m_snapshotOpen)
        return;
    m_snapshotOpen = false;
    // Only reads ran inside it: there is nothing to keep. The end is sent without waiting for
    // the server's answer, which the next statement reads first (finishSnapshotEnd()): on a
    // distant server the turn does not wait a round trip for it. This never raises.
    if (!m_lost && m_conn && PQstatus(m_conn.get()) == CONNECTION_OK) {
        const auto transaction = PQtransactionStatus(m_conn.get());
        if (transaction == PQTRANS_INTRANS || transaction == PQTRANS_INERROR) {
            if (PQsendQuery(m_conn.get(), "rollback") != 1) {
                m_lost = true;
                return;
            }
            m_endingSnapshot = true;
            try {
                flush();
            } catch (const platform::Error &) {
                m_lost = true;
            }
        }
    }
    deallocateUnneeded();
}

void PgSession::finishSnapshotEnd()
{
    if (!std::exchange(m_endingSnapshot, false))
        return;
    try {
        const PgResult end = lastResult();
        if (PQstatus(m_conn.get()) == CONNECTION_BAD || PQtransactionStatus(m_conn.get()) != PQTRANS_IDLE)
            m_lost = true; // the next statement starts on a fresh connection
    } catch (const platform::Error &) {
        m_lost = true;
    }
}

void PgSession::ranShaped(const QString &sql, const StatementShape &shape, const StatementResult &result)
{
    if (!m_snapshotOpen)
        return;
    if (m_prediction.handedOut(result.rows) || m_prediction.ran(sql, shape)) {
        m_batch = kFirstBatch;
        sendAhead();
    }
}

void PgSession::sendAhead()
{
    if (!m_snapshotOpen || m_lost || m_readAhead->inFlight() > m_batch / 2)
        return;
    std::size_t sent = 0;
    // The guesses of one batch go out together: their waits count from here.
    QElapsedTimer sentAt;
    sentAt.start();
    while (sent < m_batch) {
        const StatementShape *guess = m_prediction.next(m_guessText);
        if (!guess)
            break;
        // Only statements prepared already: a failing prepare would abort the snapshot. Each is
        // judged by its catalog check in this snapshot, which then holds for all its reads (see
        // stillReadsAsWritten()): one not judged yet has its check sent before it.
        Cached *entry = m_cache.find(guess->key);
        if (!entry) {
            m_prediction.putBack();
            break;
        }
        if (entry->checkedInSnapshot != m_snapshotNumber
            && std::none_of(m_ahead.begin(), m_ahead.end(), [&](const Ahead &a) { return a.check && a.entry == entry; })) {
            assignCheckValues(entry->epoch, entry->names);
            if (!m_checkPrepared || !m_readAhead->send(pgcatalog::kName, m_checkValues)) {
                m_prediction.putBack();
                break;
            }
            Ahead &check = m_ahead.emplace_back();
            check.entry = entry;
            check.check = true;
        }
        assignShapeParameters(m_guessValues, *guess, m_source);
        if (!m_readAhead->send(entry->name, m_guessValues)) {
            m_prediction.putBack();
            break;
        }
        Ahead &ahead = m_ahead.emplace_back();
        ahead.text = m_guessText;
        ahead.entry = entry;
        ahead.sent = sentAt;
        ++sent;
    }
    if (sent > 0) {
        // A server that takes nothing more shows in the results of what was sent.
        try {
            m_readAhead->sync();
        } catch (const platform::Error &) {
        }
    }
}

void PgSession::dropAhead()
{
    if (!m_readAhead->active()) {
        m_ahead.clear();
        return;
    }
    m_aheadCounts.dropped += m_ahead.size();
    m_ahead.clear();
    if (!m_readAhead->discard())
        m_lost = true; // the next statement starts on a fresh connection
}

bool PgSession::judgeChecksAhead()
{
    while (!m_ahead.empty() && m_ahead.front().check) {
        Cached *entry = m_ahead.front().entry;
        m_ahead.pop_front();
        PgResult r;
        try {
            r = m_readAhead->takeFirst();
        } catch (const platform::Error &) {
            m_lost = true;
        }
        if (!r || !stillReadsAsWritten(*entry, pgcatalog::answerOf(r.get()))) {
            // The statement runs through the cache, which prepares it again.
            dropAhead();
            m_prediction.stop();
            return false;
        }
    }
    return true;
}

std::optional<StatementResult> PgSession::runFromAhead(const QString &sql)
{
    if (m_ahead.empty() || !judgeChecksAhead() || m_ahead.empty())
        return std::nullopt;
    if (m_ahead.front().text != sql) {
        dropAhead();
        m_prediction.missed();
        return std::nullopt;
    }
    Ahead taken = std::move(m_ahead.front());
    m_ahead.pop_front();
    // The statement's waits count from when it was sent, as they would have run alone.
    begin(sql);
    m_statementStarted = taken.sent;
    PgResult r;
    try {
        r = m_readAhead->takeFirst();
    } catch (const platform::Error &) {
        // No answer within the bound: this statement fails as it would have alone.
        m_aheadCounts.dropped += m_ahead.size();
        m_ahead.clear();
        m_readAhead->forget();
        m_snapshotOpen = false;
        m_prediction.stop();
        throw;
    }
    // A FATAL error is the server's last word on this connection (its end follows, which a
    // statement run alone would also have read before it reported the error).
    const char *severity = r ? PQresultErrorField(r.get(), PG_DIAG_SEVERITY_NONLOCALIZED) : nullptr;
    const bool serverEnded = severity && (std::strcmp(severity, "FATAL") == 0 || std::strcmp(severity, "PANIC") == 0);
    if (!r || serverEnded || PQstatus(m_conn.get()) == CONNECTION_BAD) {
        // The connection broke: this statement fails as it would have alone, and the next one
        // starts on a fresh connection.
        m_lost = true;
        dropAhead();
        m_snapshotOpen = false;
        m_prediction.stop();
        fail(r.get());
    }
    if (PQresultStatus(r.get()) == PGRES_TUPLES_OK) {
        ++m_aheadCounts.answered;
        m_batch = kLargestBatch; // the guesses hold
        sendAhead(); // the server works on the next batch while this result is read
        return resultOf(r.get(), taken.entry);
    }
    // Not the statement's own answer: it follows a failure that ended the batch, or the
    // prepared statement is out of date, or the read would write. Run, it answers for itself.
    const char *state = stateOf(r.get());
    const bool outOfDate = statementOutOfDate(r.get());
    const bool notItsOwn = PQresultStatus(r.get()) == PGRES_PIPELINE_ABORTED || std::strcmp(state, "25P02") == 0
        || outOfDate || wouldWrite(r.get());
    std::optional<platform::Error> error;
    if (!notItsOwn) {
        try {
            fail(r.get());
        } catch (const platform::Error &e) {
            error = e;
        }
    }
    dropAhead();
    afterFailedRead();
    m_prediction.stop();
    if (error)
        throw *error;
    if (outOfDate && !m_lost)
        forgetStatements(true);
    return std::nullopt;
}

void PgSession::forgetStatements(bool serverHasThem)
{
    m_cache.clear([&](Cached &entry) {
        if (serverHasThem)
            m_unneeded.append(entry.name);
    });
    if (!serverHasThem) {
        m_unneeded.clear();
        m_checkPrepared = false;
    }
}

StatementCacheCounts PgSession::statementCacheCounts() const
{
    return {m_cache.hits(), m_cache.prepared(), m_cache.size()};
}

} // namespace quarn::data
