// SQLite inside the turn's read snapshot: a cached read hands out rows that step as they are read.
// What needs the statement or ends the snapshot first reads the rest into memory, so the rows
// stay exactly those of the statement's snapshot. A failure comes with the move (or the read) it
// belongs to, and a failed move is never taken for the end.
#include "quarn/data/dataprovider.h"
#include "quarn/data/sqlconnection.h"
#include "quarn/data/steppingrecordset.h"

#include "support/testdb.h"

#include "platform/error.h"

#include <QCoreApplication>

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>

using quarn::data::DataProvider;
using quarn::data::Engine;
using quarn::data::SteppingRecordset;

namespace {
constexpr auto Text = host::IDatabaseConnection::Text;
const QString kListing = QStringLiteral("select * from LogonInfo where UserID='A01' order by ProjID");

class SteppingRows : public ::testing::Test
{
public:
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>(Engine::Sqlite);
        db->exec(QStringLiteral("pragma journal_mode=wal"));
        db->exec(QStringLiteral("insert into Operator values ('A01', '张三', 'zs')"));
        for (int i = 0; i < 30; ++i)
            db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values "
                                    "('PC%1', %1, 'A01', '2009-09-22 01:27:%2')")
                         .arg(i)
                         .arg(i, 2, 10, QLatin1Char('0')));
        quarn::data::OpenOptions asWritten;
        asWritten.connection.cacheStatements = false;
        written = DataProvider::open(db->url(), asWritten);
        quarn::data::OpenOptions host;
        host.connection.shareReadSnapshotPerTurn = true;
        reader = DataProvider::open(db->url(), host);
    }
    void TearDown() override { QCoreApplication::processEvents(); }

    platform::ComPtr<platform::IRecordset> run(const QString &sql) { return reader->connection()->execute(sql, Text); }

    // Every cell of the rows from the cursor on, `limit` rows at most.
    static QStringList rowsOf(platform::IRecordset &rs, int limit = 1 << 30)
    {
        QStringList rows;
        for (; !rs.eof() && limit-- > 0; rs.moveNext()) {
            QStringList cells;
            for (int c = 0; c < rs.fieldCount(); ++c) {
                const platform::Variant v = rs.field(c);
                cells << QString::number(int(v.type())) + u':' + (v.isNull() ? QStringLiteral("Null") : v.toText());
            }
            rows << cells.join(u'|');
        }
        return rows;
    }

    static bool stepping(const platform::ComPtr<platform::IRecordset> &rs)
    {
        const auto *s = dynamic_cast<const SteppingRecordset *>(rs.get());
        return s && s->stepping();
    }

    std::unique_ptr<TestDatabase> db;
    platform::ComPtr<DataProvider> written, reader;
};

struct Interruption
{
    const char *name;
    std::function<void(SteppingRows &, platform::ComPtr<DataProvider> &)> happen;
};
void PrintTo(const Interruption &c, std::ostream *os) { *os << c.name; }

class SteppingRowsInterrupted : public SteppingRows, public ::testing::WithParamInterface<Interruption>
{
};

const Interruption kInterruptions[] = {
    {"AWriteOnTheSameConnection",
     [](SteppingRows &, platform::ComPtr<DataProvider> &reader) {
         reader->connection()->execute(QStringLiteral("update Operator set CZYDM = 'x'"), Text);
     }},
    {"TheEndOfTheTurn", [](SteppingRows &, platform::ComPtr<DataProvider> &) { QCoreApplication::processEvents(); }},
    {"AMessageBox",
     [](SteppingRows &, platform::ComPtr<DataProvider> &reader) { reader->sqlConnection()->endReadSnapshot(); }},
    {"TheSameStatementAgain",
     [](SteppingRows &t, platform::ComPtr<DataProvider> &reader) {
         const auto again = reader->connection()->execute(kListing, Text);
         EXPECT_EQ(t.rowsOf(*again).size(), 30) << "the second one reads the snapshot too";
     }},
    {"TheConnectionGoing", [](SteppingRows &, platform::ComPtr<DataProvider> &reader) { reader.reset(); }},
};
INSTANTIATE_TEST_SUITE_P(Cases, SteppingRowsInterrupted, ::testing::ValuesIn(kInterruptions),
                         [](const ::testing::TestParamInfo<Interruption> &info) { return std::string(info.param.name); });
} // namespace

// Half the rows read, another connection changes the table, then the statement is needed for
// something else: the rest are still the rows of the snapshot the first half came from.
TEST_P(SteppingRowsInterrupted, TheRestAreTheRowsOfTheSameSnapshot)
{
    const auto expectedRs = written->connection()->execute(kListing, Text);
    const QStringList expected = rowsOf(*expectedRs);
    ASSERT_EQ(expected.size(), 30);

    auto rs = run(kListing);
    QStringList got = rowsOf(*rs, 12);
    ASSERT_TRUE(stepping(rs)) << "read as it moves inside the turn's snapshot";
    // Interleaved as the listing does: a lookup per row, while the listing is read.
    EXPECT_EQ(run(QStringLiteral("select CZYMC from Operator where CZYID='A01'"))->field(0).toText(), QStringLiteral("张三"));
    db->exec(QStringLiteral("delete from LogonInfo where Computer = 'PC29'"));
    db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('PC-new', 99, 'A01', '2010-01-01 00:00:00')"));

    GetParam().happen(*this, reader);
    EXPECT_FALSE(stepping(rs)) << "the rest were read into memory";
    got += rowsOf(*rs);
    EXPECT_EQ(got, expected);
    EXPECT_THROW(rs->moveNext(), platform::Error) << "at the end";
}

// Rows behind the cursor are gone: going back is refused, never answered with other rows.
TEST_F(SteppingRows, GoesBackToTheFirstRowOnlyFromThere)
{
    const auto rs = run(kListing);
    rs->moveFirst();
    EXPECT_EQ(rs->field(QStringLiteral("Computer")).toText(), QStringLiteral("PC0"));
    rs->moveNext();
    try {
        rs->moveFirst();
        ADD_FAILURE() << "went back";
    } catch (const platform::Error &e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("cannot be read again"))) << e.description().toStdString();
    }
    EXPECT_EQ(rs->field(QStringLiteral("Computer")).toText(), QStringLiteral("PC1")) << "still where it was";
    EXPECT_EQ(rowsOf(*rs).size(), 29);
}

namespace {
struct FailureCase
{
    const char *name;
    const char *change;     // the row(s) that fail, by ProjID
    const char *statement;  // run through the cache
    QStringList read;       // the columns the reader reads in every row
    int readIntoMemoryAt;   // the end of the turn comes before this row; -1: never
    int failsAt;            // the move onto this row fails (0: the statement); -1: nothing fails
    const char *error;
};
void PrintTo(const FailureCase &c, std::ostream *os) { *os << c.name; }

// In the table's order, so that each row is computed as it is stepped onto (a sort would compute
// them all before the first).
const char kAbs[] = "select Computer, abs(ProjID) as p from LogonInfo where UserID='A01'";
const FailureCase kFailures[] = {
    {"AnEngineErrorInARow", "update LogonInfo set ProjID = -9223372036854775807 - 1 where Computer = 'PC20'", kAbs,
     {QStringLiteral("Computer")}, -1, 20, "integer overflow"},
    {"AnEngineErrorAfterTheTurnEnded", "update LogonInfo set ProjID = -9223372036854775807 - 1 where Computer = 'PC20'",
     kAbs, {QStringLiteral("Computer")}, 5, 20, "integer overflow"},
    {"NoUtf8InAColumnRead", "update LogonInfo set Computer = cast(x'5043FF' as text) where ProjID = 15", nullptr,
     {QStringLiteral("Computer"), QStringLiteral("ProjID")}, -1, 15, "not valid UTF-8"},
    {"NoUtf8InAColumnReadAfterTheTurnEnded", "update LogonInfo set Computer = cast(x'5043FF' as text) where ProjID = 15",
     nullptr, {QStringLiteral("Computer")}, 5, 15, "not valid UTF-8"},
    {"NoUtf8InTheFirstRow", "update LogonInfo set Computer = cast(x'5043FF' as text) where ProjID = 0", nullptr,
     {QStringLiteral("ProjID")}, -1, 0, "not valid UTF-8"},
    {"NoUtf8InAColumnNobodyReads", "update LogonInfo set Computer = cast(x'5043FF' as text) where ProjID = 15", nullptr,
     {QStringLiteral("ProjID")}, -1, -1, nullptr},
    {"NoUtf8InAColumnNobodyReadsAfterTheTurnEnded",
     "update LogonInfo set Computer = cast(x'5043FF' as text) where ProjID = 15", nullptr, {QStringLiteral("ProjID")}, 5,
     -1, nullptr},
};
class SteppingRowsFailing : public SteppingRows, public ::testing::WithParamInterface<FailureCase>
{
};
INSTANTIATE_TEST_SUITE_P(Cases, SteppingRowsFailing, ::testing::ValuesIn(kFailures),
                         [](const ::testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });
} // namespace

TEST_P(SteppingRowsFailing, TheMoveOntoTheRowFailsAndEveryCallAfterIt)
{
    const FailureCase &c = GetParam();
    db->exec(QString::fromUtf8(c.change));
    const QString sql = c.statement ? QString::fromUtf8(c.statement) : kListing;
    const auto hasError = [&](const platform::Error &e) {
        return e.description().contains(QString::fromUtf8(c.error));
    };
    platform::ComPtr<platform::IRecordset> rs;
    try {
        rs = run(sql);
    } catch (const platform::Error &e) {
        EXPECT_EQ(c.failsAt, 0) << e.description().toStdString();
        EXPECT_TRUE(c.error && hasError(e)) << e.description().toStdString();
        return;
    }
    ASSERT_NE(c.failsAt, 0) << "the statement itself should have failed";
    int row = 0;
    std::optional<platform::Error> failure;
    try {
        for (; !rs->eof(); rs->moveNext(), ++row) {
            if (row == c.readIntoMemoryAt) {
                QCoreApplication::processEvents();
                EXPECT_FALSE(stepping(rs));
            }
            for (const QString &column : c.read)
                EXPECT_FALSE(rs->field(column).toText().isEmpty()) << "row " << row;
        }
    } catch (const platform::Error &e) {
        failure = e;
    }
    if (c.failsAt < 0) {
        EXPECT_FALSE(failure) << failure->description().toStdString();
        EXPECT_EQ(row, 30);
        return;
    }
    ASSERT_TRUE(failure) << "read to the end as if nothing had failed";
    EXPECT_TRUE(hasError(*failure)) << failure->description().toStdString();
    EXPECT_EQ(row + 1, c.failsAt) << "the move onto the failing row";
    // Never the end, never a row: every further call says the same.
    for (const std::function<void()> &call : std::initializer_list<std::function<void()>>{
             [&] { (void)rs->eof(); }, [&] { rs->moveNext(); }, [&] { (void)rs->field(0); }}) {
        try {
            call();
            ADD_FAILURE() << "a call after the failure answered";
        } catch (const platform::Error &e) {
            EXPECT_TRUE(hasError(e)) << e.description().toStdString();
        }
    }
}

// A lookup run once per listed row reads each run through the recordset its run before left:
// whatever that one ended with (a failure, the end, a close, a reader still holding it), the next
// run reads exactly its own rows.
TEST_F(SteppingRows, EachRunOfAStatementReadsOnlyItsOwnRows)
{
    db->exec(QStringLiteral("insert into Operator values ('A03', '李四', 'g'), ('A02', cast(x'5A5AFF' as text), 'g'), "
                            "('A04', '王五', 'h')"));
    const auto byId = [&](const char *id) {
        return run(QStringLiteral("select CZYMC from Operator where CZYID='%1'").arg(QLatin1String(id)));
    };
    const auto byGroup = [&](const char *group) {
        return run(QStringLiteral("select CZYID, CZYMC from Operator where CZYDM='%1'").arg(QLatin1String(group)));
    };
    const auto name = [](const platform::ComPtr<platform::IRecordset> &rs) { return rs->field(0).toText(); };
    const auto failsOnUtf8 = [](const std::function<void()> &call) {
        try {
            call();
        } catch (const platform::Error &e) {
            return e.description().contains(QStringLiteral("not valid UTF-8"));
        }
        return false;
    };

    EXPECT_TRUE(failsOnUtf8([&] { byId("A02"); })) << "the first row fails the statement";
    platform::IRecordset *first = nullptr;
    {
        const auto rs = byId("A01");
        ASSERT_TRUE(stepping(rs));
        first = rs.get();
        EXPECT_EQ(name(rs), QStringLiteral("张三"));
        rs->moveNext();
        EXPECT_TRUE(rs->eof());
    }
    {
        const auto rs = byId("A03");
        EXPECT_EQ(rs.get(), first) << "the recordset nobody holds is handed out again";
        EXPECT_FALSE(rs->eof()) << "not at the end the run before reached";
        EXPECT_EQ(name(rs), QStringLiteral("李四"));
    }
    {
        // Still held when the statement runs again: it keeps its row, read into memory, and
        // neither the next run nor the one after reads through it.
        const auto held = byId("A01");
        const auto next = byId("A03");
        EXPECT_FALSE(stepping(held));
        EXPECT_NE(next.get(), held.get());
        EXPECT_EQ(name(next), QStringLiteral("李四"));
        const auto third = byId("A04");
        EXPECT_NE(third.get(), held.get());
        EXPECT_EQ(name(third), QStringLiteral("王五"));
        EXPECT_EQ(name(held), QStringLiteral("张三"));
        EXPECT_FALSE(held->eof());
        held->moveNext();
        EXPECT_TRUE(held->eof());
    }
    EXPECT_EQ(name(byId("A01")), QStringLiteral("张三"));
    {
        // A move that failed in one run is no failure of the next.
        const auto rs = byGroup("g");
        EXPECT_EQ(rs->field(1).toText(), QStringLiteral("李四"));
        EXPECT_TRUE(failsOnUtf8([&] { rs->moveNext(); }));
        EXPECT_TRUE(failsOnUtf8([&] { (void)rs->eof(); }));
    }
    {
        const auto rs = byGroup("h");
        EXPECT_EQ(rs->field(1).toText(), QStringLiteral("王五"));
        rs->moveNext();
        EXPECT_TRUE(rs->eof());
    }
    byId("A01")->close();
    const auto after = byId("A03");
    EXPECT_EQ(after->state(), platform::IRecordset::Open);
    EXPECT_EQ(name(after), QStringLiteral("李四"));
    after->moveNext();
    EXPECT_TRUE(after->eof());
}

// A text equal to the one read before it in its column is shared, and only while the column's
// texts repeat: every way from one row to the next (a new text after a new one, a run beginning
// after a run, a text repeated after a new one) still reads the row's own text.
TEST_F(SteppingRows, EqualTextsInAColumnReadAsTheirOwnRows)
{
    const QStringList computers = {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("乙"), QStringLiteral("乙"),
                                   QStringLiteral("丙"), QStringLiteral("丁"), QStringLiteral("丁"), QStringLiteral("戊"),
                                   QStringLiteral("己"), QStringLiteral("己"), QStringLiteral("PC"), QStringLiteral("PC")};
    for (int i = 0; i < computers.size(); ++i)
        db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values "
                                "('%1', %2, 'A09', '2009-09-22 01:27:00')")
                     .arg(computers[i])
                     .arg(i));
    const auto rs = run(QStringLiteral("select Computer from LogonInfo where UserID='A09' order by ProjID"));
    ASSERT_TRUE(stepping(rs));
    QStringList read;
    for (; !rs->eof(); rs->moveNext()) {
        read << rs->field(QStringLiteral("Computer")).toText();
        EXPECT_EQ(rs->field(0).toText(), read.last()) << "read again in the same row";
    }
    EXPECT_EQ(read, computers);

    // A row whose text the caller skips is still checked, and the text read before it comes back.
    const QStringList skipping = {QStringLiteral("X"), QStringLiteral("é中"), QStringLiteral("PC"), QStringLiteral("é中")};
    for (int i = 0; i < skipping.size(); ++i)
        db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values "
                                "('%1', %2, 'A08', '2009-09-22 01:27:00')")
                     .arg(skipping[i])
                     .arg(i));
    QCoreApplication::processEvents(); // a new turn, which sees them
    const auto skipped = run(QStringLiteral("select Computer from LogonInfo where UserID='A08' order by ProjID"));
    QStringList readSkipping;
    for (int row = 0; !skipped->eof(); skipped->moveNext(), ++row)
        if (row != 2)
            readSkipping << skipped->field(0).toText();
    EXPECT_EQ(readSkipping, (QStringList{skipping[0], skipping[1], skipping[3]}));
}

namespace {
// The default file system of the engine with reads that fail on demand: a read error inside a
// read transaction makes the engine end the transaction by itself.
class FailingReads
{
public:
    FailingReads()
    {
        m_real = sqlite3_vfs_find(nullptr);
        m_vfs = *m_real;
        m_vfs.zName = "failing-reads";
        m_vfs.szOsFile = int(sizeof(File)) + m_real->szOsFile;
        m_vfs.pAppData = this;
        m_vfs.xOpen = &FailingReads::open;
        sqlite3_vfs_register(&m_vfs, 1);
    }
    ~FailingReads()
    {
        sqlite3_vfs_unregister(&m_vfs);
        sqlite3_vfs_register(m_real, 1);
    }
    FailingReads(const FailingReads &) = delete;
    FailingReads &operator=(const FailingReads &) = delete;

    // The next `count` reads of any file fail.
    void failNext(int count) { s_failing = count; }
    int failuresLeft() const { return s_failing; }

private:
    struct File
    {
        sqlite3_file base;
        sqlite3_file *real() { return reinterpret_cast<sqlite3_file *>(this + 1); }
    };
    static sqlite3_file *real(sqlite3_file *f) { return reinterpret_cast<File *>(f)->real(); }

    static int open(sqlite3_vfs *vfs, const char *name, sqlite3_file *file, int flags, int *outFlags)
    {
        auto *self = static_cast<FailingReads *>(vfs->pAppData);
        auto *own = reinterpret_cast<File *>(file);
        const int rc = self->m_real->xOpen(self->m_real, name, own->real(), flags, outFlags);
        if (rc != SQLITE_OK || !own->real()->pMethods) {
            file->pMethods = nullptr;
            return rc;
        }
        static sqlite3_io_methods methods = [] {
            sqlite3_io_methods m{};
            return m;
        }();
        methods = *own->real()->pMethods;
        methods.xClose = [](sqlite3_file *f) { return real(f)->pMethods->xClose(real(f)); };
        methods.xRead = [](sqlite3_file *f, void *out, int amount, sqlite3_int64 offset) {
            if (s_failing > 0) {
                --s_failing;
                return SQLITE_IOERR_READ;
            }
            return real(f)->pMethods->xRead(real(f), out, amount, offset);
        };
        methods.xWrite = [](sqlite3_file *f, const void *in, int amount, sqlite3_int64 offset) {
            return real(f)->pMethods->xWrite(real(f), in, amount, offset);
        };
        methods.xTruncate = [](sqlite3_file *f, sqlite3_int64 size) { return real(f)->pMethods->xTruncate(real(f), size); };
        methods.xSync = [](sqlite3_file *f, int flags) { return real(f)->pMethods->xSync(real(f), flags); };
        methods.xFileSize = [](sqlite3_file *f, sqlite3_int64 *size) { return real(f)->pMethods->xFileSize(real(f), size); };
        methods.xLock = [](sqlite3_file *f, int lock) { return real(f)->pMethods->xLock(real(f), lock); };
        methods.xUnlock = [](sqlite3_file *f, int lock) { return real(f)->pMethods->xUnlock(real(f), lock); };
        methods.xCheckReservedLock = [](sqlite3_file *f, int *out) {
            return real(f)->pMethods->xCheckReservedLock(real(f), out);
        };
        methods.xFileControl = [](sqlite3_file *f, int op, void *arg) {
            return real(f)->pMethods->xFileControl(real(f), op, arg);
        };
        methods.xSectorSize = [](sqlite3_file *f) { return real(f)->pMethods->xSectorSize(real(f)); };
        methods.xDeviceCharacteristics = [](sqlite3_file *f) {
            return real(f)->pMethods->xDeviceCharacteristics(real(f));
        };
        methods.xShmMap = [](sqlite3_file *f, int page, int size, int extend, void volatile **out) {
            return real(f)->pMethods->xShmMap(real(f), page, size, extend, out);
        };
        methods.xShmLock = [](sqlite3_file *f, int offset, int n, int flags) {
            return real(f)->pMethods->xShmLock(real(f), offset, n, flags);
        };
        methods.xShmBarrier = [](sqlite3_file *f) { real(f)->pMethods->xShmBarrier(real(f)); };
        methods.xShmUnmap = [](sqlite3_file *f, int deleteFlag) { return real(f)->pMethods->xShmUnmap(real(f), deleteFlag); };
        methods.xFetch = nullptr; // every page comes through xRead
        methods.xUnfetch = nullptr;
        if (methods.iVersion > 2)
            methods.iVersion = 2;
        file->pMethods = &methods;
        return rc;
    }

    static inline std::atomic<int> s_failing{0};
    sqlite3_vfs *m_real = nullptr;
    sqlite3_vfs m_vfs{};
};
} // namespace

// A read error while the rest of one statement's rows are read into memory makes the engine end
// the turn's snapshot: another recordset still reading in it reports that at its next call and
// never hands out a row of its own, nor the end.
TEST(SteppingRowsCutShort, AnEngineFailureThatEndsTheSnapshotFailsEveryOtherReader)
{
    TestDatabase db(quarn::data::Engine::Sqlite);
    db.exec(QStringLiteral("pragma journal_mode=wal"));
    db.exec(QStringLiteral("insert into Operator values ('A01', '张三', 'g'), ('A02', '李四', 'g')"));
    // Far more pages than the first rows' read brings into the cache.
    db.exec(QStringLiteral("with recursive n(i) as (select 0 union all select i + 1 from n where i < 1999) "
                           "insert into LogonInfo (Computer, ProjID, UserID, LoginTime) "
                           "select printf('PC%04d-', i) || hex(randomblob(100)), i, 'A01', '2009-09-22 01:27:00' from n"));
    FailingReads reads;
    quarn::data::OpenOptions host;
    host.connection.shareReadSnapshotPerTurn = true;
    const auto reader = DataProvider::open(db.url(), host);
    const auto run = [&](const QString &sql) { return reader->connection()->execute(sql, Text); };
    const QString listing = QStringLiteral("select Computer from LogonInfo where UserID='A01'");

    const auto rows = run(listing);
    const auto names = run(QStringLiteral("select CZYMC from Operator where CZYDM='g'"));
    ASSERT_TRUE(SteppingRows::stepping(rows));
    ASSERT_TRUE(SteppingRows::stepping(names));
    EXPECT_EQ(names->field(0).toText(), QStringLiteral("张三"));

    reads.failNext(1);
    // The listing's statement is needed again: its first run reads the rest into memory, and that
    // read fails. The second run reads the file afresh, on its own.
    const auto again = run(listing);
    EXPECT_EQ(reads.failuresLeft(), 0) << "the rest of the first run were read from the file";
    EXPECT_FALSE(SteppingRows::stepping(rows));
    int count = 0;
    for (; !again->eof(); again->moveNext())
        ++count;
    EXPECT_EQ(count, 2000);

    for (const std::function<void()> &call : std::initializer_list<std::function<void()>>{
             [&] { (void)names->field(0); }, [&] { names->moveNext(); }, [&] { (void)names->eof(); }}) {
        try {
            call();
            ADD_FAILURE() << "a reader of the ended snapshot answered";
        } catch (const platform::Error &e) {
            EXPECT_TRUE(e.description().contains(QStringLiteral("another statement on the connection failed")))
                << e.description().toStdString();
        }
    }
}
