// The PostgreSQL engine session on libpq: one connection, reopened after a loss, bounded waits,
// prepared statements by shape, the turn's read snapshot and read-ahead.
#pragma once

#include "bufferedrecordset.h"
#include "connectionoptions.h"
#include "databaseaddress.h"
#include "enginesession.h"
#include "lookupprediction.h"
#include "pghandles.h"
#include "pgcatalogcheck.h"
#include "pgparameters.h"
#include "statementcache.h"
#include "statementcanceller.h"

#include <QByteArrayList>
#include <QElapsedTimer>

#include <deque>
#include <memory>
#include <vector>

namespace quarn::data {

class EndOfTurn;

// Runs statements on a libpq connection of its own, opened with the session and reopened after a
// loss; the session owns whichever handle is current. No text with more than one command runs
// (see below for how); values are read as the server's text, so date-times are never moved
// through a time zone.
//
// A statement that fails because the server went away is not retried: the next one reopens the
// connection first. Every fresh connection gets its session settings in applySessionSettings():
// standard_conforming_strings switched on (quoted texts then have no backslash escapes, which the
// SQL formatter relies on) and ISO dates; a connection on which that cannot be made sure runs
// nothing. Texts are exchanged in UTF-8.
//
// Every exchange with the server is bounded on the client too: libpq's asynchronous calls, and a
// poll() of the socket until the statement bound and bounds::AnswerGraceMs have passed since it
// was sent; past that the server counts as gone and the connection as lost. A cancel request
// (a host that is exiting) wakes the wait up: the server then has bounds::CancelAnswerMs to end
// the statement before the connection is given up.
//
// Bound values are sent as text (binary values as bytea) with their types left to the server,
// which takes them from where they stand; "?" placeholders are numbered for it.
//
// A reading statement's shape is prepared by name the first time it is seen, in the same
// exchange as its first execution (pipeline mode), and executed by name afterwards; a shape's
// value is typed as its literal would have been (int4, int8, or left to the server as for an
// untyped quoted literal). Statements without a shape and without values go through the simple
// protocol when their text holds no ";" at all, which is how the one-statement rule is kept
// without the server's help; any other runs through the extended protocol as before.
//
// With ConnectionOptions::shareReadSnapshotPerTurn, the shaped reads of one event-loop turn run
// in one read-only REPEATABLE READ transaction (begun in the same exchange as the first of them),
// ended before any other statement, any message box and the return to the event loop; a read
// that fails inside it ends it, so that the next statement does not meet an aborted transaction.
// Inside that snapshot the session reads ahead: once a lookup is seen whose literal is a cell of
// the listing being read (LookupPrediction), the same lookup for the next rows is executed ahead
// in pipeline mode, in batches that grow while the guesses hold, and the module's next statements
// are answered from those results while their texts are exactly the ones sent. The first that is
// not drops the rest unread and runs as it would have. Every answer is what the statement would
// have given run at that moment: the same prepared statement, the same snapshot.
class PgSession final : public EngineSession
{
public:
    // Connects to `address`. Raises platform::Error: errc::PasswordRequired when the server wants
    // a password that neither `options` nor PGPASSWORD nor the password file gives, otherwise
    // "无法打开数据库：" with the cause, then libpq's reason (failuretext::openFailed).
    // `canceller` reaches the current connection from other threads for as long as the session
    // lives.
    PgSession(const DatabaseAddress &address, const ConnectionOptions &options, QString source,
              std::shared_ptr<StatementCanceller> canceller);
    ~PgSession() override;
    PgSession(const PgSession &) = delete;
    PgSession &operator=(const PgSession &) = delete;

    void makeReady() override;
    StatementResult run(const QString &sql, const platform::VariantList &values = {}) override;
    // The server writes the journal itself; before a change the session tells it which module
    // runs it (one round trip more), a read costs nothing.
    StatementResult runJournalled(const QString &sql, const JournalContext &context) override;
    std::optional<StatementResult> runShaped(const StatementShape &shape) override;
    void ranShaped(const QString &sql, const StatementShape &shape, const StatementResult &result) override;
    std::optional<StatementResult> runFromAhead(const QString &sql) override;
    void endReadSnapshot() override;
    StatementCacheCounts statementCacheCounts() const override;

    // How many statements were answered from what was read ahead, and how many were sent ahead
    // for nothing (dropped by a statement that was not the one guessed, or by the snapshot's
    // end), since the session began.
    struct ReadAheadCounts
    {
        std::uint64_t answered = 0;
        std::uint64_t dropped = 0;
    };
    ReadAheadCounts readAheadCounts() const { return m_aheadCounts; }

    // The statements that give every connection of a session its settings (see above), for a
    // program that must run its own connection as the session runs its.
    static QByteArray sessionSettings(int statementMs = bounds::StatementMs);

    // The current libpq handle (owned by the session; replaced by a reconnect), for protocol
    // traces in tests.
    pg_conn *handle() const { return m_conn.get(); }

private:
    class Pipeline;
    class ReadAhead;
    // A statement prepared on the server, and the columns its results have (fixed: the server
    // refuses to run it once they would change); and what the catalog check answered when it
    // last showed the statement as its text reads (see pgcatalogcheck.h): the names it is given,
    // the epoch (empty: compare fingerprints), the fingerprint, and the read snapshot it ran in.
    struct Cached
    {
        QByteArray name;
        std::shared_ptr<const ColumnNames> columns;
        std::vector<unsigned int> types;
        QByteArray names;
        QByteArray epoch;
        QByteArray fingerprint;
        std::uint64_t checkedInSnapshot = 0;
    };

    StatementResult resultOf(const pg_result *result, Cached *cached = nullptr);
    // `opensSnapshot`: the turn's read snapshot is begun in the same exchange.
    std::optional<StatementResult> firstUse(const StatementShape &shape, bool opensSnapshot);
    // Lets go of every cached statement; those the server still holds are deallocated with the
    // next first use.
    void forgetStatements(bool serverHasThem);
    void deallocateUnneeded();
    void assignCheckValues(const QByteArray &epoch, const QByteArray &names);
    // Whether the catalog check's answer shows `entry` reading as its text would now; notes the
    // answer in it. The one judgement of every answer from a cached statement: inside a read
    // snapshot the check tells what holds for the whole snapshot, so what is read ahead in it is
    // judged by the check of the same statement earlier in that snapshot.
    bool stillReadsAsWritten(Cached &entry, const pgcatalog::Answer &check);
    // A new handle; null when the server cannot be reached, with the reason in m_connectError.
    // Raises errc::PasswordRequired.
    PgConnection connect();
    // Raises errc::ConnectionRefused, and the statement is not sent, when it cannot reconnect.
    void reopen();
    // Whether the server has closed the idle connection, as far as the socket tells without a
    // round trip: what arrived since the last statement is read, and the end of the stream is
    // the server's farewell.
    bool closedWhileIdle();
    // Marks the start of a statement: its waits are measured from here, and a cancel request
    // from now on is this statement's.
    void begin(const QString &sql);
    // The one place where a (re)opened handle gets its session settings.
    void applySessionSettings();
    [[noreturn]] void fail(const pg_result *result);
    static void onNotice(void *session, const pg_result *notice);

    // The bounded exchange with the server. flush() sends what libpq holds and starts the
    // exchange's clock; nextResult() is PQgetResult() without an unbounded wait; exec() and the
    // like are PQexec()'s, each one exchange. Past the bound they raise errc::ConnectionLost (or
    // errc::StatementCancelled after a cancel request) and the connection is lost.
    void flush();
    PgResult nextResult();
    PgResult lastResult(); // the error, or else the last result, of what was sent
    PgResult exec(const char *sql);
    PgResult execParams(const QByteArray &sql, const PgParameters &p);
    PgResult execPrepared(const QByteArray &name, const PgParameters &p);
    // Waits until the socket is readable (or writable, with `toWrite`), within the bound; reads
    // what arrived.
    void waitForServer(bool toWrite);
    [[noreturn]] void noAnswer();

    // Whether the read about to run opens this turn's read snapshot; then it is sent after the
    // snapshot's begin in the same exchange.
    bool opensSnapshot();
    // After a read that failed inside the snapshot: the transaction is aborted, end it.
    void afterFailedRead();
    // Reads the answer to the snapshot's end, when it was sent and not read yet.
    void finishSnapshotEnd();
    // Sends guesses ahead while the prediction gives them and the batch has room.
    void sendAhead();
    // Drops whatever was sent ahead and leaves pipeline mode; a connection that cannot be
    // brought back from it is lost.
    void dropAhead();

    // A statement sent ahead: its text, the cached statement it executes, when it was sent. Or
    // (`check`) the catalog check of a cached statement not judged yet in this snapshot, sent
    // before the first guess that executes it and read before that guess is answered.
    struct Ahead
    {
        QString text;
        Cached *entry = nullptr;
        QElapsedTimer sent;
        bool check = false;
    };
    // Reads the catalog checks at the head of what was sent ahead; false when one shows its
    // statement no longer reading as its text (then everything sent ahead is dropped).
    bool judgeChecksAhead();

    DatabaseAddress m_address;
    ConnectionOptions m_options;
    QString m_source;
    std::shared_ptr<StatementCanceller> m_canceller;
    PgConnection m_conn;
    QString m_connectError;
    QString m_statement; // the statement running, for the text of a failure
    QElapsedTimer m_statementStarted;
    QElapsedTimer m_exchangeStarted; // since the last flush(): the bound of the wait
    qint64 m_exchangeBoundMs = 0;
    int m_cancelMark = 0;
    bool m_cancelSeen = false; // the statement's wait has noticed a cancel request
    bool m_lost = false;
    bool m_farewell = false; // the server said while idle that it ends the session
    bool m_needsSetup = true; // a fresh connection: switch the setting on and check it
    StatementCache<Cached> m_cache;
    QByteArrayList m_unneeded; // names of statements to deallocate on the server
    bool m_checkPrepared = false; // the catalog check is prepared on this connection
    PgParameters m_checkValues;
    std::uint64_t m_snapshotNumber = 0; // counts the read snapshots begun (0: none)
    std::uint64_t m_statementNumber = 0;
    PgParameters m_shapeValues; // the shaped statement's values, its buffers kept for the next one

    bool m_snapshotOpen = false;
    bool m_endingSnapshot = false; // its end was sent, the answer not read yet
    std::unique_ptr<EndOfTurn> m_endOfTurn; // ends the snapshot when control is back in the event loop
    LookupPrediction m_prediction{Engine::PostgreSql};
    std::unique_ptr<ReadAhead> m_readAhead;
    std::deque<Ahead> m_ahead;
    std::size_t m_batch = 0; // the size of the next batch sent ahead
    QString m_guessText;
    PgParameters m_guessValues;
    ReadAheadCounts m_aheadCounts;
};

} // namespace quarn::data
