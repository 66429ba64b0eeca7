// SQLite: the reads of one event-loop turn share one read snapshot in a WAL file, so that a refresh
// shows the table as it was at one moment while another connection writes; the writer is never
// held up by it. With a rollback journal every statement reads on its own, so that no reader's
// lock keeps another host's logon waiting.
#include "quarn/data/dataprovider.h"

#include "support/testdb.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

using quarn::data::DataProvider;
using quarn::data::Engine;

namespace {
constexpr auto Text = host::IDatabaseConnection::Text;

struct ModeCase
{
    const char *name;
    const char *journalMode;
    bool oneSnapshot; // whether the reads of a turn see one state of the file
};

void PrintTo(const ModeCase &c, std::ostream *os) { *os << c.name; }

class ReadSnapshot : public ::testing::TestWithParam<ModeCase>
{
protected:
    void SetUp() override
    {
        db = std::make_unique<TestDatabase>(Engine::Sqlite);
        db->exec(QStringLiteral("pragma journal_mode=%1").arg(QLatin1String(GetParam().journalMode)));
        ASSERT_EQ(db->rows(QStringLiteral("pragma journal_mode")).value(0).value(0),
                  QLatin1String(GetParam().journalMode));
        db->exec(QStringLiteral("insert into Operator values ('A01', 'v0', 'zs')"));
        for (int i = 0; i < 20; ++i)
            db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('PC%1', 1, 'A01', '2009-09-22 01:27:05')").arg(i));
        quarn::data::OpenOptions host;
        host.connection.shareReadSnapshotPerTurn = true;
        reader = DataProvider::open(db->url(), host);
    }

    // The reads of a refresh: the listing, then one lookup per row. Halfway, another connection
    // renames the operator and adds a lock; it must not wait for the reader.
    QStringList refreshWithAWriteHalfway(qint64 &writeMs)
    {
        const auto listing = reader->connection()->execute(QStringLiteral("select * from LogonInfo"), Text);
        QStringList names;
        for (int row = 0; !listing->eof(); listing->moveNext(), ++row) {
            if (row == 10) {
                QElapsedTimer timer;
                timer.start();
                db->exec(QStringLiteral("update Operator set CZYMC = 'v1'"));
                db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('PC-new', 1, 'A01', '2010-01-01 00:00:00')"));
                writeMs = timer.elapsed();
            }
            const auto user = reader->connection()->execute(
                QStringLiteral("select CZYMC,CZYDM from Operator where CZYID='%1' ").arg(listing->field(QStringLiteral("UserID")).toText()),
                Text);
            names << user->field(0).toText();
        }
        return names;
    }
    int locks() const
    {
        return int(reader->connection()->execute(QStringLiteral("select count(*) from LogonInfo"), Text)->field(0).toLong());
    }

    std::unique_ptr<TestDatabase> db;
    platform::ComPtr<DataProvider> reader;
};

const ModeCase kModes[] = {
    {"Wal", "wal", true},
    {"RollbackJournal", "delete", false},
};
INSTANTIATE_TEST_SUITE_P(Modes, ReadSnapshot, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<ModeCase> &info) { return std::string(info.param.name); });
} // namespace

TEST_P(ReadSnapshot, ARefreshSeesOneStateAndHoldsUpNoWriter)
{
    qint64 writeMs = -1;
    const QStringList names = refreshWithAWriteHalfway(writeMs);
    EXPECT_GE(writeMs, 0);
    EXPECT_LT(writeMs, 2000) << "the writer waited for the reader (busy bound 5 s)";
    ASSERT_EQ(names.size(), 20);
    if (GetParam().oneSnapshot) {
        EXPECT_EQ(names.count(QStringLiteral("v0")), 20) << names.join(u',').toStdString();
        EXPECT_EQ(locks(), 20) << "still inside the turn's snapshot";
    } else {
        EXPECT_EQ(names.count(QStringLiteral("v0")), 10);
        EXPECT_EQ(names.count(QStringLiteral("v1")), 10);
        EXPECT_EQ(locks(), 21);
    }
    // Back in the event loop: the next turn reads the file as it is now.
    QCoreApplication::processEvents();
    EXPECT_EQ(locks(), 21);
}

// A message box may keep the turn going for as long as the user takes: the host ends the
// snapshot before it shows one, and any statement that is not a read ends it too.
TEST_P(ReadSnapshot, EndsBeforeAMessageBoxAndBeforeAnyOtherStatement)
{
    EXPECT_EQ(locks(), 20);
    db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('PC-new', 1, 'A01', '2010-01-01 00:00:00')"));
    EXPECT_EQ(locks(), GetParam().oneSnapshot ? 20 : 21);
    reader->sqlConnection()->endReadSnapshot();
    EXPECT_EQ(locks(), 21);

    db->exec(QStringLiteral("delete from LogonInfo where Computer = 'PC-new'"));
    EXPECT_EQ(locks(), GetParam().oneSnapshot ? 21 : 20);
    // The reader's own write starts from the file as it is, and the reads after it see it.
    reader->connection()->execute(QStringLiteral("delete from LogonInfo where Computer = 'PC0'"), Text);
    EXPECT_EQ(locks(), 19);
    QCoreApplication::processEvents();
    EXPECT_EQ(locks(), 19);
}
