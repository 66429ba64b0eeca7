// Benchmark of the user logon manager on large lock tables: the module's refresh, sort and removal
// through the real window and the reference host's data layer, each against the least the same
// work costs through the engine's C API. One run, one table of medians and ratios.
//
//   logonspy_bench          1,000 / 10,000 / 100,000 rows
//   logonspy_bench --quick  1,000 rows only, few repetitions (CI: does it still run?)
//   logonspy_bench --postgres [--quick]  only the PostgreSQL refresh (10,000 rows; 1,000 quick)
//   logonspy_bench --loopback [--quick]  only the PostgreSQL refresh on loopback, no network rows
//   logonspy_bench --sqlite [--quick]    only the SQLite refreshes (and the cost per row)
// PostgreSQL is measured when LOGONSPY_TEST_PG_URL (and PGPASSWORD) name a server: on loopback, and
// over links with a 1 ms and a 20 ms round trip made by a delay proxy on this machine (1,000 and
// 10,000 rows; a quick run only 1,000 rows over the 1 ms link).

#include "benchhost.h"
#include "delaylink.h"
#include "floors.h"
#include "lockdata.h"
#include "memory.h"
#include "timing.h"

#include "platform/controls/listview.h"
#include "platform/controls/toolbar.h"
#include "platform/error.h"
#include "quarn/data/dataprovider.h"
#include "quarn/data/pgsession.h"
#include "quarn/data/sqlitesession.h"
#include "quarn/data/waitbounds.h"

#include <QApplication>
#include <QCollator>
#include <QFile>
#include <QHeaderView>
#include <QLibraryInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <cmath>
#include <ctime>
#include <cstdio>
#include <iostream>
#include <memory>
#include <stdexcept>

using namespace bench;
using platform::ComPtr;
using quarn::data::DataProvider;

namespace {

struct Line
{
    QString what;
    QString value;     // median, with its unit
    QString perRow;    // µs per row, where it means something
    QString reference; // what it is compared with
    QString referenceValue;
    double ratio = NAN;
    double limit = NAN; // the target: ratio ≤ limit
};

QString ms(double v) { return QStringLiteral("%1 ms").arg(v, 0, 'f', v < 10 ? 2 : 1); }
QString usPerRow(double msValue, int rows) { return QString::number(msValue * 1000.0 / rows, 'f', 2); }

void progress(const QString &text) { std::cerr << text.toStdString() << std::endl; }

struct SqliteDb
{
    int rows = 0;
    QString path;
    ComPtr<DataProvider> provider;
    sqlite3 *raw = nullptr;     // the library's defaults: the floor's handle
    sqlite3 *hostRaw = nullptr; // the host's session settings: the limits' handle
    ~SqliteDb()
    {
        sqlite3_close(raw);
        sqlite3_close(hostRaw);
    }
};

std::unique_ptr<SqliteDb> makeSqlite(const QString &folder, int rows)
{
    auto db = std::make_unique<SqliteDb>();
    db->rows = rows;
    db->path = QStringLiteral("%1/locks-%2.db").arg(folder).arg(rows);
    db->provider = DataProvider::open(QStringLiteral("sqlite:") + db->path, hostOpenOptions(true));
    LockData::generate(rows).write(*db->provider->connection(), quarn::data::Engine::Sqlite);
    asTheHostDoes(*db->provider);
    if (sqlite3_open_v2(QFile::encodeName(db->path).constData(), &db->raw, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + db->path.toStdString());
    // The limits read the file as a session of the host does: a handle of its own that one thread
    // uses (no lock taken around each call; the library's default takes one on every column read),
    // and its page cache. The other settings, its busy wait and result codes, cost nothing here.
    const int hostFlags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_PRIVATECACHE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(QFile::encodeName(db->path).constData(), &db->hostRaw, hostFlags, nullptr) != SQLITE_OK
        || sqlite3_exec(db->hostRaw, quarn::data::SqliteSession::pageCacheSetting(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error("cannot open " + db->path.toStdString());
    return db;
}

void execRaw(sqlite3 *db, const QString &sql)
{
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("sqlite: ") + sqlite3_errmsg(db));
}

QString literal(QString text) { return u'\'' + text.replace(u'\'', QStringLiteral("''")) + u'\''; }

// The list must show exactly what the floor built, row by row: otherwise the two did not do the
// same work and the ratio means nothing.
void requireSameRows(platform::ListView *list, const DisplayRows &expected, const char *what)
{
    if (size_t(list->count()) != expected.size())
        throw std::runtime_error(std::string(what) + ": the list has " + std::to_string(list->count())
                                 + " rows, the floor " + std::to_string(expected.size()));
    for (int r = 0; r < list->count(); ++r) {
        const QStringList shown = list->rowTexts(r);
        for (int c = 0; c < 4; ++c)
            if (shown[c] != expected.column(c)[size_t(r)])
                throw std::runtime_error(std::string(what) + ": row " + std::to_string(r) + " column "
                                         + std::to_string(c) + " shows \"" + shown[c].toStdString()
                                         + "\", the floor \"" + expected.column(c)[size_t(r)].toStdString() + "\"");
    }
}

void requireOrdered(platform::ListView *list, int column)
{
    QCollator collator(list->locale());
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    for (int r = 1; r < list->count(); ++r)
        if (collator.compare(list->rowTexts(r - 1)[column], list->rowTexts(r)[column]) > 0)
            throw std::runtime_error("column " + std::to_string(column) + " is not ordered at row " + std::to_string(r));
}

// Counts the paint events of the widget it watches.
class PaintCounter : public QObject
{
public:
    int count = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++count;
        return QObject::eventFilter(watched, event);
    }
};

// CPU time of the calling thread and of a server process on this machine, per row, over rounds.
class CpuSplit
{
public:
    template<class F>
    void measure(int serverPid, int rows, F &&work)
    {
        const double server = serverNs(serverPid), client = threadNs();
        work();
        const double serverAfter = serverNs(serverPid);
        m_client.push_back((threadNs() - client) / 1000.0 / rows);
        if (server >= 0 && serverAfter >= 0)
            m_server.push_back((serverAfter - server) / 1000.0 / rows);
    }
    bool known() const { return !m_server.empty() && m_server.size() == m_client.size(); }
    QString text() const
    {
        return QStringLiteral("%1 + %2 µs").arg(median(m_client), 0, 'f', 1).arg(median(m_server), 0, 'f', 1);
    }

private:
    static double threadNs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e9 + double(t.tv_nsec);
    }
    // The first field of /proc/PID/schedstat: nanoseconds on a CPU. -1 when it cannot be read
    // (the server runs elsewhere).
    static double serverNs(int pid)
    {
        QFile file(QStringLiteral("/proc/%1/schedstat").arg(pid));
        if (pid <= 0 || !file.open(QIODevice::ReadOnly))
            return -1;
        bool ok = false;
        const double ns = file.readLine().split(' ').value(0).toDouble(&ok);
        return ok ? ns : -1;
    }

    std::vector<double> m_client, m_server;
};

void requireSame(const DisplayRows &rows, const DisplayRows &floor, const char *what)
{
    if (!(rows == floor))
        throw std::runtime_error(std::string(what) + " built other rows than the floor");
}

class Bench
{
public:
    Bench(bool quick, bool postgresOnly, bool loopbackOnly, bool sqliteOnly)
        : m_quick(quick), m_postgresOnly(postgresOnly || loopbackOnly), m_loopbackOnly(loopbackOnly), m_sqliteOnly(sqliteOnly) {}
    int run();

private:
    void refreshSqlite(SqliteDb &db);
    void removeAndReload(SqliteDb &db);
    // The PostgreSQL refresh on loopback at `largest` rows, and over links with a round trip.
    void refreshPostgres(int largest);
    void refreshPostgresLoopback(const class PgBenchDatabase &db, int rows);
    void refreshPostgresOverLink(const class PgBenchDatabase &db, int rows, const DelayLink &link, int floorRounds);
    void headerClicks(SqliteDb &db);
    void memory(SqliteDb &db);
    void print() const;
    QString verdict(const Line &l) const;

    // One refresh as the administrator sees it: the click, then the event loop's turn that lays
    // out and paints the list. Fails when nothing was painted, so that the time covers it.
    void refresh() const
    {
        const int paintsBefore = m_paints.count;
        m_module->toolbar()->click(QStringLiteral("Refresh"));
        m_module->list()->ensureSorted();
        untilPainted(paintsBefore, "the refresh");
    }
    void untilPainted(int paintsBefore, const char *what) const
    {
        for (int turn = 0; turn < 20 && m_paints.count == paintsBefore; ++turn)
            QApplication::processEvents();
        if (m_paints.count == paintsBefore)
            throw std::runtime_error(std::string(what) + " did not repaint the list");
    }
    void requireQuiet(int shownBefore, const char *what) const
    {
        if (m_host.messagesShown != shownBefore)
            throw std::runtime_error(std::string(what) + " showed a message: " + m_host.lastMessage.toStdString());
    }
    int reps(int rows) const { return m_quick ? 3 : rows <= 1000 ? 21 : rows <= 10000 ? 11 : 5; }

    bool m_quick;
    bool m_postgresOnly;
    bool m_loopbackOnly; // PostgreSQL on loopback only: no delay link
    bool m_sqliteOnly;
    QTemporaryDir m_folder;
    BenchHost &m_host = BenchHost::instance();
    std::unique_ptr<LoadedModule> m_module;
    PaintCounter m_paints;
    std::vector<Line> m_lines;
    std::vector<QString> m_notes;
    std::map<int, double> m_refreshMs;
    DisplayRows m_largestRows;
};

void Bench::refreshSqlite(SqliteDb &db)
{
    progress(QStringLiteral("refresh, SQLite, %1 rows").arg(db.rows));
    m_host.setProvider(db.provider);
    platform::ListView *list = m_module->list();
    DisplayRows floorRows = sqliteFloor(db.raw);
    refresh();
    requireSameRows(list, floorRows, "refresh");

    std::vector<double> module, floor, joined, interleaved, prepared, snapshot, inOrder;
    for (int r = 0; r < reps(db.rows); ++r) {
        // The limit and the floor, the two targets' references, run right before and right after
        // the refresh they are compared with, so that a change of the machine's speed between
        // rounds falls on both sides of a ratio alike.
        DisplayRows rows;
        snapshot.push_back(timeMs([&] { rows = sqlitePrepared(db.hostRaw, true); }));
        requireSame(rows, floorRows, "the prepared floor in one read");
        const int shown = m_host.messagesShown;
        module.push_back(timeMs([&] { refresh(); }));
        requireQuiet(shown, "the refresh");
        floor.push_back(timeMs([&] { floorRows = sqliteFloor(db.raw); }));
        requireSameRows(list, floorRows, "refresh");
        inOrder.push_back(timeMs([&] { rows = sqlitePrepared(db.hostRaw, true, true); }));
        requireSame(rows, floorRows, "the prepared floor in one read, in the window's order");
        joined.push_back(timeMs([&] { rows = sqliteJoined(db.hostRaw); }));
        requireSame(rows, floorRows, "the joined query");
        interleaved.push_back(timeMs([&] { rows = sqliteFloor(db.raw, true); }));
        requireSame(rows, floorRows, "the floor inside the listing's read");
        prepared.push_back(timeMs([&] { rows = sqlitePrepared(db.hostRaw, false); }));
        requireSame(rows, floorRows, "the prepared floor");
    }
    const auto counts = db.provider->sqlConnection()->statementCacheCounts();
    m_notes.push_back(QStringLiteral("SQLite, %1 rows: the host's statement cache prepared %2 statements and found "
                                     "one prepared %3 times")
                          .arg(db.rows)
                          .arg(counts.prepared)
                          .arg(counts.hits));
    const double m = median(module), f = median(floor);
    m_refreshMs[db.rows] = m;
    const QString n = QLocale::c().toString(db.rows);
    // Each ratio is the median of each round's own ratio.
    m_lines.push_back({QStringLiteral("Refresh, SQLite, %1 rows").arg(n), ms(m), usPerRow(m, db.rows),
                       QStringLiteral("floor: 1+N statements, sqlite3 C API"), ms(f), pairedRatio(module, floor),
                       db.rows >= 10000 ? 0.50 : NAN});
    // The engine's own limit for the same statements: each shape prepared once, all in one read,
    // on the host's session settings.
    m_lines.push_back({QStringLiteral("Refresh, SQLite, %1 rows").arg(n), ms(m), usPerRow(m, db.rows),
                       QStringLiteral("limit: prepared once, one read, host's settings"), ms(median(snapshot)),
                       pairedRatio(module, snapshot), db.rows >= 10000 ? 1.25 : NAN});
    // The same limit with each lookup run right after its row, as the window runs them: the part
    // of the gap that comes from that order alone, not from the host's work.
    m_lines.push_back({QStringLiteral("Refresh, SQLite, %1 rows").arg(n), ms(m), usPerRow(m, db.rows),
                       QStringLiteral("limit, each lookup after its row (the window's order)"), ms(median(inOrder)),
                       pairedRatio(module, inOrder), NAN});
    const auto reference = [&](const QString &what, const std::vector<double> &times) {
        const double v = median(times);
        m_lines.push_back({QStringLiteral("%1 (reference), %2 rows").arg(what, n), ms(v), usPerRow(v, db.rows),
                           QStringLiteral("floor"), ms(f), v / f, NAN});
    };
    reference(QStringLiteral("Floor, lookups inside the listing's read"), interleaved);
    reference(QStringLiteral("Floor, each lookup shape prepared once, host's settings"), prepared);
    reference(QStringLiteral("Floor, prepared once, all in one read snapshot, host's settings"), snapshot);
    reference(QStringLiteral("Floor, prepared once, one read, each lookup after its row, host's settings"), inOrder);
    reference(QStringLiteral("Joined query, host's settings"), joined);
    if (db.rows == 100000 || (m_quick && db.rows == 1000))
        m_largestRows = std::move(floorRows);
}

void Bench::removeAndReload(SqliteDb &db)
{
    progress(QStringLiteral("remove and reload, SQLite, %1 rows").arg(db.rows));
    m_host.setProvider(db.provider);
    const auto connection = db.provider->connection();
    auto exec = [&](const QString &sql) { return connection->execute(sql, host::IDatabaseConnection::Text); };
    exec(QStringLiteral("create table if not exists BenchSaved as select * from LogonInfo where 0"));
    platform::ListView *list = m_module->list();
    refresh();

    // Saves the workstation's rows so that each round starts from the same table.
    auto save = [&](const QString &computer) {
        exec(QStringLiteral("delete from BenchSaved"));
        exec(QStringLiteral("insert into BenchSaved select * from LogonInfo where Computer=") + literal(computer));
        return int(exec(QStringLiteral("select count(*) from BenchSaved"))->field(0).toLong());
    };
    auto restore = [&] { exec(QStringLiteral("insert into LogonInfo select * from BenchSaved")); };

    std::vector<double> module, floor;
    for (int r = 0; r < reps(db.rows); ++r) {
        const auto item = list->itemAt(list->count() / 2);
        const QString computer = list->subItem(item, 2);
        const int removed = save(computer);
        list->selectItem(item);
        m_host.answers = {host::mb::Ok, host::mb::Ok};
        const int shown = m_host.messagesShown;
        module.push_back(timeMs([&] {
            const int paintsBefore = m_paints.count;
            m_module->toolbar()->click(QStringLiteral("Delete"));
            list->ensureSorted();
            untilPainted(paintsBefore, "the removal");
        }));
        if (m_host.messagesShown != shown + 2 || m_host.lastMessage != QStringLiteral("您已经删除了用户登录!")
            || list->count() != db.rows - removed)
            throw std::runtime_error("the removal did not remove " + computer.toStdString() + " as it should: "
                                     + m_host.lastMessage.toStdString());
        restore();
        QApplication::processEvents();

        save(computer);
        DisplayRows rows;
        // The same work as the host: the delete and its journal entry in one transaction.
        const QString remove = QStringLiteral("delete from LogonInfo where Computer=") + literal(computer);
        floor.push_back(timeMs([&] {
            execRaw(db.raw, QStringLiteral("begin immediate; ") + remove
                                + QStringLiteral("; insert into ChangeJournal (EntryTime, UserID, Computer, ModuleName, "
                                                 "Statement, RowsChanged) values (datetime('now', 'localtime'), %1, %2, "
                                                 "%3, %4, changes()); commit")
                                      .arg(literal(kBenchUser), literal(kBenchComputer), literal(kModule),
                                           literal(remove)));
            rows = sqliteFloor(db.raw);
        }));
        restore();
        refresh();
        requireSameRows(list, sqliteFloor(db.raw), "the reload after a removal");
    }
    const double m = median(module), f = median(floor);
    m_lines.push_back({QStringLiteral("Remove one workstation and reload, %1 rows").arg(QLocale::c().toString(db.rows)),
                       ms(m), usPerRow(m, db.rows), QStringLiteral("floor: delete + 1+N statements"), ms(f), m / f,
                       NAN});
}

// A database of its own on the benchmark's server with `rows` locks, dropped with the object.
class PgBenchDatabase
{
public:
    PgBenchDatabase(const QString &server, int rows)
        : m_server(server)
        , m_name(QStringLiteral("logonspy_bench_%1_%2").arg(QCoreApplication::applicationPid()).arg(rows))
    {
        admin(QStringLiteral("drop database if exists %1 with (force)").arg(m_name));
        admin(QStringLiteral("create database %1").arg(m_name));
        m_url = QUrl(server);
        m_url.setPath(u'/' + m_name);
        const auto provider = DataProvider::open(m_url.toString(), hostOpenOptions(true));
        LockData::generate(rows).write(*provider->connection(), quarn::data::Engine::PostgreSql);
    }
    ~PgBenchDatabase()
    {
        try {
            admin(QStringLiteral("drop database if exists %1 with (force)").arg(m_name));
        } catch (...) {
        }
    }
    PgBenchDatabase(const PgBenchDatabase &) = delete;
    PgBenchDatabase &operator=(const PgBenchDatabase &) = delete;

    // The database's address, or the same through `link`.
    QString url(const DelayLink *link = nullptr) const
    {
        QUrl u = m_url;
        if (link) {
            u.setHost(QStringLiteral("127.0.0.1"));
            u.setPort(link->port());
        }
        return u.toString();
    }
    int port() const { return m_url.port(5432); }

private:
    void admin(const QString &sql) const
    {
        DataProvider::open(m_server)->connection()->execute(sql, host::IDatabaseConnection::Text);
    }

    QString m_server, m_name;
    QUrl m_url;
};

using PgConn = std::unique_ptr<PGconn, void (*)(PGconn *)>;

// The floors' connection, made as the host makes each of its own: the same client-side keepalives
// and the same session settings (bounded waits, a server that checks on a vanished client), so
// that both pay whatever these cost per statement.
PgConn floorConnection(const QString &url)
{
    const QByteArray dbname = url.toUtf8();
    const QByteArray timeout = QByteArray::number(quarn::data::bounds::ConnectSeconds);
    const QByteArray idle = QByteArray::number(quarn::data::bounds::KeepaliveIdleSeconds);
    const QByteArray interval = QByteArray::number(quarn::data::bounds::KeepaliveIntervalSeconds);
    const QByteArray count = QByteArray::number(quarn::data::bounds::KeepaliveCount);
    const char *const keys[] = {"dbname", "connect_timeout", "client_encoding", "keepalives", "keepalives_idle",
                                "keepalives_interval", "keepalives_count", nullptr};
    const char *const values[] = {dbname.constData(), timeout.constData(), "UTF8", "1", idle.constData(),
                                  interval.constData(), count.constData(), nullptr};
    PgConn conn(PQconnectdbParams(keys, values, 1), PQfinish);
    if (PQstatus(conn.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("libpq: ") + PQerrorMessage(conn.get()));
    PGresult *set = PQexec(conn.get(), quarn::data::PgSession::sessionSettings().constData());
    const bool ok = PQresultStatus(set) == PGRES_COMMAND_OK;
    PQclear(set);
    if (!ok)
        throw std::runtime_error(std::string("libpq: ") + PQerrorMessage(conn.get()));
    return conn;
}

void Bench::refreshPostgres(int largest)
{
    const QString server = qEnvironmentVariable("LOGONSPY_TEST_PG_URL");
    if (server.isEmpty()) {
        m_notes.push_back(QStringLiteral("PostgreSQL: skipped, LOGONSPY_TEST_PG_URL is not set "
                                         "(bash scripts/bench.sh starts a throwaway server and sets it)"));
        std::cout << "PostgreSQL: skipped (LOGONSPY_TEST_PG_URL is not set)" << std::endl;
        return;
    }
    struct ProviderGone
    {
        BenchHost &host;
        ~ProviderGone() { host.setProvider({}); }
    } providerGone{m_host};
    // The network rows: 1,000 and 10,000 locks; a quick run only 1,000 over the shorter link.
    std::map<int, std::unique_ptr<PgBenchDatabase>> dbs;
    for (const int rows : m_quick ? std::vector<int>{1000} : m_loopbackOnly ? std::vector<int>{10000} : std::vector<int>{1000, 10000}) {
        progress(QStringLiteral("generating %1 rows, PostgreSQL").arg(rows));
        dbs[rows] = std::make_unique<PgBenchDatabase>(server, rows);
    }
    refreshPostgresLoopback(*dbs.at(largest), largest);
    if (m_loopbackOnly)
        return;
    for (const double roundTripMs : m_quick ? std::vector<double>{1} : std::vector<double>{1, 20}) {
        DelayLink link(quint16(dbs.begin()->second->port()), roundTripMs);
        for (const auto &[rows, db] : dbs) {
            // The floor over the slow link with 10,000 rows would take over 200 s a round.
            const int floorRounds = m_quick ? 1 : roundTripMs * rows > 100000 ? 0 : 3;
            refreshPostgresOverLink(*db, rows, link, floorRounds);
        }
    }
}

void Bench::refreshPostgresLoopback(const PgBenchDatabase &db, int rows)
{
    progress(QStringLiteral("refresh, PostgreSQL, %1 rows").arg(rows));
    {
        const auto provider = DataProvider::open(db.url(), hostOpenOptions());
        asTheHostDoes(*provider);
        m_host.setProvider(provider);
    }
    const PgConn conn = floorConnection(db.url());

    platform::ListView *list = m_module->list();
    DisplayRows floorRows = pgFloor(conn.get());
    refresh();
    requireSameRows(list, floorRows, "refresh on PostgreSQL");
    // Where the time goes: this thread's CPU and that of the server process serving the
    // connection, when the server runs on this machine.
    const int hostServer = int(m_host.provider()
                                   ->connection()
                                   ->execute(QStringLiteral("select pg_backend_pid()"), host::IDatabaseConnection::Text)
                                   ->field(0)
                                   .toLong());
    QApplication::processEvents();
    const int floorServer = PQbackendPID(conn.get());
    CpuSplit moduleCpu, floorCpu, preparedCpu, pipelinedCpu;
    const int rowCount = rows;
    std::vector<double> module, floor, prepared, pipelined, joined;
    for (int r = 0; r < (m_quick ? 3 : 7); ++r) {
        const int shown = m_host.messagesShown;
        moduleCpu.measure(hostServer, rowCount, [&] { module.push_back(timeMs([&] { refresh(); })); });
        requireQuiet(shown, "the refresh on PostgreSQL");
        floorCpu.measure(floorServer, rowCount, [&] { floor.push_back(timeMs([&] { floorRows = pgFloor(conn.get()); })); });
        requireSameRows(list, floorRows, "refresh on PostgreSQL");
        DisplayRows rows;
        preparedCpu.measure(floorServer, rowCount,
                            [&] { prepared.push_back(timeMs([&] { rows = pgPrepared(conn.get(), false); })); });
        requireSame(rows, floorRows, "the prepared PostgreSQL floor");
        pipelinedCpu.measure(floorServer, rowCount,
                             [&] { pipelined.push_back(timeMs([&] { rows = pgPrepared(conn.get(), true); })); });
        requireSame(rows, floorRows, "the pipelined PostgreSQL floor");
        joined.push_back(timeMs([&] { rows = pgJoined(conn.get()); }));
        if (!sameRowsInAnyOrder(rows, floorRows))
            throw std::runtime_error("the joined PostgreSQL statement built other rows than the floor");
    }
    const double m = median(module), f = median(floor);
    const QString n = QLocale::c().toString(rows);
    m_lines.push_back({QStringLiteral("Refresh, PostgreSQL, %1 rows").arg(n), ms(m), usPerRow(m, rows),
                       QStringLiteral("floor: 1+N statements, PQexec"), ms(f), m / f, rows >= 10000 ? 0.25 : NAN});
    const auto reference = [&](const QString &what, const std::vector<double> &times) {
        const double v = median(times);
        m_lines.push_back({QStringLiteral("%1 (reference), %2 rows").arg(what, n), ms(v), usPerRow(v, rows),
                           QStringLiteral("floor"), ms(f), v / f, NAN});
    };
    reference(QStringLiteral("Floor, each lookup shape prepared once"), prepared);
    reference(QStringLiteral("Floor, prepared and all lookups pipelined"), pipelined);
    reference(QStringLiteral("Joined statement"), joined);
    if (moduleCpu.known())
        m_notes.push_back(QStringLiteral("PostgreSQL, %1 rows, CPU time per row (medians), this process's thread and "
                                         "the server's process: refresh %2, floor %3, floor with each lookup shape "
                                         "prepared once %4, all lookups pipelined %5")
                              .arg(n, moduleCpu.text(), floorCpu.text(), preparedCpu.text(), pipelinedCpu.text()));
}

// The refresh over a link with a round trip, against the floor (1+N statements, each a round
// trip), the joined statement and all lookups pipelined, all through the same link.
void Bench::refreshPostgresOverLink(const PgBenchDatabase &db, int rows, const DelayLink &link, int floorRounds)
{
    const QString rtt = QStringLiteral("%1 ms round trip").arg(link.roundTripMs());
    progress(QStringLiteral("refresh, PostgreSQL, %1 rows, %2").arg(rows).arg(rtt));
    {
        const auto provider = DataProvider::open(db.url(&link), hostOpenOptions());
        asTheHostDoes(*provider);
        m_host.setProvider(provider);
    }
    const PgConn conn = floorConnection(db.url(&link));
    std::vector<double> pings;
    for (int i = 0; i < 11; ++i)
        pings.push_back(timeMs([&] { PQclear(PQexec(conn.get(), "select 1")); }));

    platform::ListView *list = m_module->list();
    // The pipelined floor builds what the floor builds (checked on loopback), in a fraction of
    // its time over a slow link.
    DisplayRows expected = pgPrepared(conn.get(), true);
    refresh();
    requireSameRows(list, expected, "refresh over the link");
    std::vector<double> module, floor, pipelined, joined;
    for (int r = 0; r < (m_quick ? 3 : 5); ++r) {
        const int shown = m_host.messagesShown;
        module.push_back(timeMs([&] { refresh(); }));
        requireQuiet(shown, "the refresh over the link");
        requireSameRows(list, expected, "refresh over the link");
        DisplayRows rows;
        pipelined.push_back(timeMs([&] { rows = pgPrepared(conn.get(), true); }));
        requireSame(rows, expected, "the pipelined floor over the link");
        joined.push_back(timeMs([&] { rows = pgJoined(conn.get()); }));
        if (!sameRowsInAnyOrder(rows, expected))
            throw std::runtime_error("the joined statement over the link built other rows than the floor");
        if (r < floorRounds) {
            floor.push_back(timeMs([&] { rows = pgFloor(conn.get()); }));
            requireSame(rows, expected, "the floor over the link");
        }
    }
    const double m = median(module), j = median(joined), p = median(pipelined);
    const QString n = QLocale::c().toString(rows);
    const bool slowLink = link.roundTripMs() >= 20;
    const double floorTarget = slowLink && rows == 1000 ? 0.05 : !slowLink && rows == 10000 ? 0.10 : NAN;
    const QString what = QStringLiteral("Refresh, PostgreSQL, %1 rows, %2").arg(n, rtt);
    if (!floor.empty()) {
        const double f = median(floor);
        m_lines.push_back({what, ms(m), usPerRow(m, rows), QStringLiteral("floor: 1+N statements, PQexec"), ms(f), m / f,
                           floorTarget});
    } else {
        // Not run: the least it can take is one round trip per statement.
        const double least = (rows + 1) * median(pings);
        m_lines.push_back({what, ms(m), usPerRow(m, rows), QStringLiteral("floor not run: (1+N) × measured round trip"),
                           ms(least), m / least, floorTarget});
    }
    m_lines.push_back({QString(), QString(), QString(), QStringLiteral("joined statement"), ms(j), m / j,
                       slowLink && rows == 1000 ? 3.0 : NAN});
    m_lines.push_back({QString(), QString(), QString(), QStringLiteral("all lookups pipelined"), ms(p), m / p, NAN});
    m_notes.push_back(QStringLiteral("Link of %1, %2 rows: `select 1` took %3 ms (median of 11)")
                          .arg(rtt, n)
                          .arg(median(pings), 0, 'f', 2));
}

void Bench::headerClicks(SqliteDb &db)
{
    progress(QStringLiteral("header clicks, %1 rows").arg(db.rows));
    m_host.setProvider(db.provider);
    platform::ListView *list = m_module->list();
    refresh();
    QApplication::processEvents();
    QHeaderView *header = list->header();
    auto click = [&](int column) {
        const QPoint at(header->sectionViewportPosition(column) + header->sectionSize(column) / 2, header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        list->ensureSorted();
    };
    const char *const names[] = {"project", "user", "workstation", "logon time"};
    for (int c = 0; c < 4; ++c) {
        std::vector<double> module, keysSort, sortOnly;
        for (int r = 0; r < reps(db.rows); ++r) {
            click((c + 1) % 4); // sorted by another column first: the click must sort anew
            module.push_back(timeMs([&] { click(c); }));
            keysSort.push_back(keysAndSortMs(m_largestRows.column(c), list->locale()));
            sortOnly.push_back(sortOnlyMs(m_largestRows.column(c), list->locale()));
            QApplication::processEvents();
        }
        if (!list->sorted() || list->sortKey() != c || list->sortOrder() != 0)
            throw std::runtime_error("the header click did not sort by its column");
        requireOrdered(list, c);
        const double m = median(module), k = median(keysSort), s = median(sortOnly);
        const QString what = QStringLiteral("Header click: %1, %2 rows").arg(QLatin1String(names[c]), QLocale::c().toString(db.rows));
        m_lines.push_back({what, ms(m), QString(), QStringLiteral("floor: keys + sort"), ms(k), m / k, 1.5});
        m_lines.push_back({QString(), QString(), QString(), QStringLiteral("floor: sort of ready keys"), ms(s), m / s, NAN});
    }

    // A refresh while the list is sorted pays one sort at the end, never one per row.
    click(0);
    std::vector<double> module, floor;
    DisplayRows rows;
    for (int r = 0; r < reps(db.rows); ++r) {
        module.push_back(timeMs([&] { refresh(); }));
        floor.push_back(timeMs([&] { rows = sqliteFloor(db.raw); }) + keysAndSortMs(rows.project, list->locale()));
    }
    requireOrdered(list, 0);
    const double m = median(module), f = median(floor);
    m_lines.push_back({QStringLiteral("Refresh, sorted by project, %1 rows").arg(QLocale::c().toString(db.rows)), ms(m),
                       usPerRow(m, db.rows), QStringLiteral("floor + keys + sort"), ms(f), m / f, NAN});
}

void Bench::memory(SqliteDb &db)
{
    progress(QStringLiteral("memory, %1 rows").arg(db.rows));
    const MemoryGrowth growth = measureMemoryGrowth(db.path, m_folder.path());
    const QString n = QLocale::c().toString(growth.rows);
    m_lines.push_back({QStringLiteral("Peak resident memory growth, %1 rows").arg(n),
                       QStringLiteral("%1 B/row").arg(growth.peakBytesPerRow, 0, 'f', 0), QString(),
                       QStringLiteral("target"), QStringLiteral("500 B/row"), growth.peakBytesPerRow / 500.0, 1.0});
    m_lines.push_back({QStringLiteral("Resident memory kept, %1 rows").arg(n),
                       QStringLiteral("%1 B/row").arg(growth.residentBytesPerRow, 0, 'f', 0), QString(), QString(),
                       QString(), NAN, NAN});
    if (!growth.peakReset)
        m_notes.push_back(QStringLiteral("memory: the peak could not be reset (/proc/self/clear_refs), so the baseline "
                                         "is the peak before the fill; the growth may read low"));
}

QString machine()
{
    QString cpu;
    QFile info(QStringLiteral("/proc/cpuinfo"));
    if (info.open(QIODevice::ReadOnly))
        for (const QByteArray &line : info.readAll().split('\n'))
            if (line.startsWith("model name")) {
                cpu = QString::fromLatin1(line.mid(line.indexOf(':') + 1).trimmed());
                break;
            }
    return QStringLiteral("nproc %1, %2; Qt %3, SQLite %4, libpq %5")
        .arg(QThread::idealThreadCount())
        .arg(cpu.isEmpty() ? QStringLiteral("unknown CPU") : cpu, QString::fromLatin1(qVersion()),
             QString::fromLatin1(sqlite3_libversion()))
        .arg(PQlibVersion());
}

// A quick run is too short and too small to judge a target by.
QString Bench::verdict(const Line &l) const
{
    if (m_quick)
        return QStringLiteral("not judged");
    return l.ratio <= l.limit ? QStringLiteral("holds") : QStringLiteral("MISSED");
}

void Bench::print() const
{
    std::cout << "\nMachine: " << machine().toStdString() << "\n";
    std::cout << "Medians of one run" << (m_quick ? " (--quick: 1,000 rows, 3 rounds)" : "") << "; collation locale "
              << QLocale().name().toStdString() << ".\n\n";
    std::cout << "| measurement | median | µs/row | compared with | its median | ratio | target |\n";
    std::cout << "|---|---:|---:|---|---:|---:|---|\n";
    for (const Line &l : m_lines) {
        const QString ratio = std::isnan(l.ratio) ? QString() : QString::number(l.ratio, 'f', 2);
        const QString target = std::isnan(l.limit) ? QString()
            : QStringLiteral("≤ %1 %2").arg(l.limit, 0, 'f', 2).arg(verdict(l));
        std::cout << "| " << l.what.toStdString() << " | " << l.value.toStdString() << " | " << l.perRow.toStdString()
                  << " | " << l.reference.toStdString() << " | " << l.referenceValue.toStdString() << " | "
                  << ratio.toStdString() << " | " << target.toStdString() << " |\n";
    }
    for (const QString &note : m_notes)
        std::cout << "\n" << note.toStdString() << "\n";
    std::cout << std::flush;
}

int Bench::run()
{
    if (!m_folder.isValid())
        throw std::runtime_error("no temporary folder");
    // The window opens on the smallest file, also when only PostgreSQL is measured.
    const std::vector<int> sizes = m_quick || m_postgresOnly ? std::vector<int>{1000} : std::vector<int>{1000, 10000, 100000};
    std::vector<std::unique_ptr<SqliteDb>> dbs;
    for (int rows : sizes) {
        progress(QStringLiteral("generating %1 rows").arg(rows));
        dbs.push_back(makeSqlite(m_folder.path(), rows));
    }
    m_module = std::make_unique<LoadedModule>(m_folder.path());
    m_host.setProvider(dbs.front()->provider);
    m_module->open();
    m_module->list()->viewport()->installEventFilter(&m_paints);
    QApplication::processEvents();

    if (m_postgresOnly) {
        refreshPostgres(m_quick ? 1000 : 10000);
        m_module.reset();
        print();
        return 0;
    }
    for (auto &db : dbs)
        refreshSqlite(*db);
    if (!m_quick) {
        const double small = m_refreshMs[10000] / 10000, large = m_refreshMs[100000] / 100000;
        m_lines.push_back({QStringLiteral("Cost per row, 100,000 against 10,000 rows"), QString(),
                           QString::number(large * 1000, 'f', 2), QStringLiteral("per row at 10,000"),
                           QString::number(small * 1000, 'f', 2) + QStringLiteral(" µs"), large / small, 1.2});
    }
    if (m_sqliteOnly) {
        m_module.reset();
        print();
        return 0;
    }
    SqliteDb &largest = *dbs.back();
    removeAndReload(largest);
    refreshPostgres(m_quick ? 1000 : 10000);
    headerClicks(largest);
    m_module.reset();
    memory(largest);
    print();
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The module's users read Chinese: the list collates in that locale.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
    const QStringList args = app.arguments();
    // The host's objects hold database connections, which must go while QtSql is still there.
    struct ReleaseHost
    {
        ~ReleaseHost() { BenchHost::instance().setProvider({}); }
    } releaseHost;
    try {
        if (args.size() == 3 && args[1] == QLatin1String("--memory-child"))
            return memoryChild(args[2]);
        bool quick = false, postgresOnly = false, loopbackOnly = false, sqliteOnly = false;
        for (const QString &arg : args.mid(1)) {
            if (arg == QLatin1String("--quick") && !quick) {
                quick = true;
            } else if (arg == QLatin1String("--postgres") && !postgresOnly && !loopbackOnly && !sqliteOnly) {
                postgresOnly = true;
            } else if (arg == QLatin1String("--loopback") && !postgresOnly && !loopbackOnly && !sqliteOnly) {
                loopbackOnly = true;
            } else if (arg == QLatin1String("--sqlite") && !sqliteOnly && !postgresOnly && !loopbackOnly) {
                sqliteOnly = true;
            } else {
                std::cerr << "usage: logonspy_bench [--quick] [--postgres | --loopback | --sqlite]\n";
                return 2;
            }
        }
        return Bench(quick, postgresOnly, loopbackOnly, sqliteOnly).run();
    } catch (const platform::Error &e) {
        std::cerr << "logonspy_bench: " << e.what() << std::endl;
    } catch (const std::exception &e) {
        std::cerr << "logonspy_bench: " << e.what() << std::endl;
    }
    return 1;
}
