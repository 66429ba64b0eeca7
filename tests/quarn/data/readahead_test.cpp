// PostgreSQL: while a listing is read row by row with one lookup per row, the session sends the
// next rows' lookups ahead in one pipeline and answers from them. Whatever order the reader runs
// its statements in, every answer is what the same statement run as written gives, cell by cell,
// or the same error; the turn's reads share one snapshot; a failing lookup or a lost connection
// fails exactly its own statement.
#include "quarn/data/dataprovider.h"
#include "quarn/data/pgsession.h"
#include "quarn/data/sqlformatter.h"

#include "support/statementoutcome.h"
#include "support/testdb.h"

#include "platform/error.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using platform::Variant;
using quarn::data::DataProvider;
using quarn::data::Engine;
using quarn::data::PgSession;

namespace {
constexpr auto Text = host::IDatabaseConnection::Text;

const QString kListing = QStringLiteral("select LogonInfo.*,AuditProject.XMMC from LogonInfo left join AuditProject on "
                                        "LogonInfo.ProjID=AuditProject.XMID order by AuditProject.XMMC, LogonInfo.Computer");
const QString kStudent = QStringLiteral("select name,academy from edustudents where ID=%d ");
const QString kOperator = QStringLiteral("select CZYMC,CZYDM from Operator where CZYID='%s' ");
const QString kProject = QStringLiteral("select XMMC from AuditProject where XMID=%d ");

using Outcome = StatementOutcome;

// Every statement a reading ran, with what it gave; the listing's own cells come first.
struct Reading
{
    QStringList statements;
    std::vector<Outcome> outcomes;
};

// The statements a reader runs while its listing stands on `row`.
using RowStatements = std::function<QStringList(int row, const platform::IRecordset &listing)>;

QString lookupOf(const Variant &userId)
{
    static const auto formatter = quarn::data::SqlFormatter::create();
    return formatter->formatSql(userId.isNumeric() ? kStudent : kOperator, {userId});
}

// Reads the listing forward as the module does, running the row's statements while it stands on
// the row. A statement that cannot even be written (a value the formatter refuses) is skipped.
Reading readListing(host::IDatabaseConnection &connection, const RowStatements &statementsFor)
{
    Reading reading;
    const auto listing = connection.execute(kListing, Text);
    Outcome cells;
    cells.columns = listing->fieldCount();
    for (int row = 0; !listing->eof(); listing->moveNext(), ++row) {
        for (int c = 0; c < listing->fieldCount(); ++c)
            cells.cells.push_back(listing->field(c));
        QStringList statements;
        try {
            statements = statementsFor(row, *listing);
        } catch (const platform::Error &) {
        }
        for (const QString &sql : statements) {
            reading.statements << sql;
            reading.outcomes.push_back(outcomeOf(connection, sql));
        }
    }
    reading.statements.prepend(kListing);
    reading.outcomes.insert(reading.outcomes.begin(), cells);
    return reading;
}

QStringList userLookup(int, const platform::IRecordset &listing) { return {lookupOf(listing.field(QStringLiteral("UserID")))}; }

struct PatternCase
{
    const char *name;
    RowStatements statements;
    bool mostAnsweredAhead; // a reader the read-ahead is made for
};

void PrintTo(const PatternCase &c, std::ostream *os) { *os << c.name; }

const PatternCase kPatterns[] = {
    {"EachRowItsLookup", userLookup, true},
    {"EveryFifthRowWithoutLookup",
     [](int row, const platform::IRecordset &l) { return row % 5 == 4 ? QStringList() : userLookup(row, l); }, false},
    {"AnotherStatementAfterRow40",
     [](int row, const platform::IRecordset &l) {
         QStringList s = userLookup(row, l);
         if (row == 40)
             s << QStringLiteral("select count(*) from LogonInfo where ProjID=2");
         return s;
     },
     true},
    {"TwoLookupsPerRow",
     [](int row, const platform::IRecordset &l) {
         static const auto formatter = quarn::data::SqlFormatter::create();
         return userLookup(row, l) << formatter->formatSql(kProject, {l.field(QStringLiteral("ProjID"))});
     },
     false},
    {"TheSameLookupTwice",
     [](int row, const platform::IRecordset &l) { return userLookup(row, l) << userLookup(row, l); }, false},
};

class ReadAhead : public ::testing::TestWithParam<PatternCase>
{
protected:
    void SetUp() override
    {
        if (const QString why = TestDatabase::unavailableReason(Engine::PostgreSql); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        db = std::make_unique<TestDatabase>(Engine::PostgreSql);
        fill();
        quarn::data::OpenOptions asWritten;
        asWritten.connection.cacheStatements = false;
        written = DataProvider::open(db->url(), asWritten);
        quarn::data::OpenOptions host;
        host.connection.shareReadSnapshotPerTurn = true;
        ahead = DataProvider::open(db->url(), host);
    }

    // Locks of operators and students whose identifiers are every kind of value the formatter
    // writes: texts with quotes, blanks and CJK, digits with leading zeros, users not found.
    void fill()
    {
        db->exec(QStringLiteral("insert into AuditProject values (1, '审计一'), (2, null), (3, '审计三')"));
        db->exec(QStringLiteral("insert into Operator values ('A01', '张三', 'zs'), ('O''Brien', 'O''Brien', null), "
                                "('', '空', 'e'), ('  ', '空格', 'b'), ('张三', null, 'cn'), ('a\\', '反斜杠', 'bs')"));
        db->exec(QStringLiteral("insert into edustudents values (12, '李四', '法学院'), (7, '七', null), "
                                "(2147483647, '上', '理学院')"));
        const char *const users[] = {"A01", "12", "O'Brien", "", "  ", "张三", "a\\", "007", "2147483647",
                                     "12a", "GONE", "A01", "12", "-7", "-3"};
        QStringList values;
        for (int i = 0; i < 300; ++i) {
            const QString user = QString::fromUtf8(users[(i * 7) % std::size(users)]).replace(u'\'', QStringLiteral("''"));
            values << QStringLiteral("('PC%1', %2, '%3', '2024-05-01 08:00:00')").arg(i, 3, 10, QChar(u'0')).arg(i % 4).arg(user);
        }
        db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ") + values.join(u','));
    }

    PgSession &session() const { return static_cast<PgSession &>(ahead->sqlConnection()->session()); }

    std::unique_ptr<TestDatabase> db;
    platform::ComPtr<DataProvider> written, ahead;
};

INSTANTIATE_TEST_SUITE_P(Readers, ReadAhead, ::testing::ValuesIn(kPatterns),
                         [](const ::testing::TestParamInfo<PatternCase> &info) { return std::string(info.param.name); });

void expectSame(const Reading &got, const Reading &expected)
{
    ASSERT_EQ(got.statements, expected.statements);
    for (std::size_t i = 0; i < got.outcomes.size(); ++i) {
        SCOPED_TRACE(got.statements[qsizetype(i)].toStdString());
        EXPECT_EQ(shown(got.outcomes[i]), shown(expected.outcomes[i]));
        EXPECT_EQ(got.outcomes[i].cells, expected.outcomes[i].cells);
    }
}
} // namespace

TEST_P(ReadAhead, EveryAnswerIsWhatTheStatementAsWrittenGivesCellByCell)
{
    const Reading expected = readListing(*written->connection(), GetParam().statements);
    ASSERT_GT(expected.statements.size(), 200);
    // Twice: the second reading starts with what the first one learned.
    for (int turn = 0; turn < 2; ++turn) {
        SCOPED_TRACE(turn);
        const auto before = session().readAheadCounts();
        expectSame(readListing(*ahead->connection(), GetParam().statements), expected);
        const auto counts = session().readAheadCounts();
        if (GetParam().mostAnsweredAhead) {
            EXPECT_GT(counts.answered - before.answered, 280u) << "the lookups were not read ahead";
        }
        QCoreApplication::processEvents();
    }
}

namespace {
// The reader's snapshot against another session's writes, and failures inside the pipeline.
class ReadAheadTurn : public ReadAhead
{
};
INSTANTIATE_TEST_SUITE_P(Reader, ReadAheadTurn, ::testing::Values(kPatterns[0]),
                         [](const ::testing::TestParamInfo<PatternCase> &) { return std::string("EachRowItsLookup"); });
} // namespace

// Another session renames every operator and adds a lock halfway through the reading: the whole
// reading still shows the state it began with, the writer does not wait for it, and the next turn
// sees the change.
TEST_P(ReadAheadTurn, OneTurnReadsOneSnapshotAndHoldsUpNoWriter)
{
    const Reading before = readListing(*written->connection(), userLookup);
    QCoreApplication::processEvents();
    qint64 writeMs = -1;
    const Reading during = readListing(*ahead->connection(), [&](int row, const platform::IRecordset &l) {
        if (row == 150) {
            QElapsedTimer timer;
            timer.start();
            db->exec(QStringLiteral("update Operator set CZYMC = CZYMC || '改'"));
            db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('PC-new', 1, 'A01', '2025-01-01 00:00:00')"));
            writeMs = timer.elapsed();
        }
        return userLookup(row, l);
    });
    EXPECT_GE(writeMs, 0);
    EXPECT_LT(writeMs, 2000) << "the writer waited for the reader";
    expectSame(during, before);
    EXPECT_EQ(outcomeOf(*ahead->connection(), QStringLiteral("select count(*) from LogonInfo")).cells,
              std::vector<Variant>{Variant(std::int64_t(300))})
        << "still inside the turn's snapshot";

    QCoreApplication::processEvents();
    const Reading after = readListing(*ahead->connection(), userLookup);
    expectSame(after, readListing(*written->connection(), userLookup));
    EXPECT_EQ(after.statements.size(), before.statements.size() + 1);
}

// A statement that changes data, and a message box (the host ends the snapshot before it shows
// one), end the snapshot and whatever was sent ahead: the reads after them see the database as
// it is then.
TEST_P(ReadAheadTurn, AWriteOrAMessageBoxEndsTheSnapshotAndWhatWasSentAhead)
{
    for (const bool byWrite : {true, false}) {
        SCOPED_TRACE(byWrite ? "write" : "message box");
        const Reading reading = readListing(*ahead->connection(), [&](int row, const platform::IRecordset &l) {
            if (row == 100) {
                db->exec(QStringLiteral("update Operator set CZYDM = CZYDM || '新'"));
                if (byWrite)
                    ahead->connection()->execute(QStringLiteral("delete from LogonInfo where Computer = 'PC299'"), Text);
                else
                    ahead->sqlConnection()->endReadSnapshot();
            }
            return userLookup(row, l);
        });
        // The lookups after row 100 see the new codes, those before the old ones.
        int newCodes = 0, oldCodes = 0;
        for (qsizetype i = 1; i < reading.statements.size(); ++i)
            if (reading.statements[i].contains(QStringLiteral("CZYID='A01'")) && !reading.outcomes[std::size_t(i)].cells.empty())
                (reading.outcomes[std::size_t(i)].cells[1].toText().endsWith(QStringLiteral("新")) ? newCodes : oldCodes)++;
        EXPECT_GT(newCodes, 10);
        EXPECT_GT(oldCodes, 10);
        QCoreApplication::processEvents();
        db->exec(QStringLiteral("update Operator set CZYDM = replace(CZYDM, '新', '')"));
    }
}

// A lookup that fails on the server fails alone, with its own error, and the reading goes on with
// the right answers; so does the statement that finds the connection gone.
TEST_P(ReadAheadTurn, AFailureInsideThePipelineFailsExactlyItsOwnStatement)
{
    db->exec(QStringLiteral("create function checked(t text) returns text language plpgsql as "
                            "$$ begin if t = 'O''Brien' then raise exception 'refused: %', t; end if; return t; end $$"));
    const QString checkedLookup = QStringLiteral("select checked(CZYMC),CZYDM from Operator where CZYID='%s' ");
    const auto formatter = quarn::data::SqlFormatter::create();
    const RowStatements checkedReader = [&](int, const platform::IRecordset &l) {
        const Variant id = l.field(QStringLiteral("UserID"));
        return QStringList{id.isNumeric() ? formatter->formatSql(kStudent, {id}) : formatter->formatSql(checkedLookup, {id})};
    };
    const Reading expected = readListing(*written->connection(), checkedReader);
    const Reading got = readListing(*ahead->connection(), checkedReader);
    expectSame(got, expected);
    int failures = 0;
    for (const Outcome &o : got.outcomes)
        failures += o.error.has_value();
    EXPECT_EQ(failures, 20) << "each O'Brien lookup fails, no other";
    QCoreApplication::processEvents();

    // The server ends the reader's session while lookups are in flight.
    const Reading asWritten = readListing(*written->connection(), userLookup);
    const auto pid = ahead->connection()->execute(QStringLiteral("select pg_backend_pid()"), Text)->field(0).toLong();
    QCoreApplication::processEvents();
    const Reading lost = readListing(*ahead->connection(), [&](int row, const platform::IRecordset &l) {
        if (row == 60)
            db->exec(QStringLiteral("select pg_terminate_backend(%1)").arg(pid));
        return userLookup(row, l);
    });
    ASSERT_EQ(lost.statements, asWritten.statements);
    int lostOnes = 0;
    for (std::size_t i = 0; i < lost.outcomes.size(); ++i) {
        if (lost.outcomes[i].error) {
            ++lostOnes;
            EXPECT_TRUE(lost.outcomes[i].error->contains(QStringLiteral("连接"))) << lost.outcomes[i].error->toStdString();
            continue;
        }
        EXPECT_EQ(lost.outcomes[i].cells, asWritten.outcomes[i].cells) << lost.statements[qsizetype(i)].toStdString();
    }
    EXPECT_EQ(lostOnes, 1) << "only the statement that met the loss fails";
}

// Another session changes the type of the operators' key between two turns (to char(8), where
// trailing blanks do not count): the next turn, lookups read ahead included, gives what each
// lookup as written gives, not what the statements prepared for a text key would.
TEST_P(ReadAheadTurn, AfterAnotherSessionChangesAKeysTypeTheNextTurnReadsAsWritten)
{
    expectSame(readListing(*ahead->connection(), userLookup), readListing(*written->connection(), userLookup));
    QCoreApplication::processEvents();
    db->exec(QStringLiteral("delete from Operator where CZYID = '  '"));
    db->exec(QStringLiteral("alter table Operator alter column CZYID type char(8)"));

    const Reading expected = readListing(*written->connection(), userLookup);
    const auto before = session().readAheadCounts();
    expectSame(readListing(*ahead->connection(), userLookup), expected);
    EXPECT_GT(session().readAheadCounts().answered - before.answered, 200u) << "the lookups were not read ahead";
    // The lookup of "  " now finds the operator "" (blanks do not count in char(8)).
    const QString blanks = lookupOf(Variant(QStringLiteral("  ")));
    ASSERT_TRUE(expected.statements.contains(blanks));
    EXPECT_EQ(outcomeOf(*written->connection(), blanks).cells.size(), 2u);
}

// Another session changes the type of the column a lookup compares with between two refreshes:
// the next refresh, read ahead from the statements prepared before, gives what the texts give.
TEST_P(ReadAheadTurn, AfterAnotherSessionRetypesAColumnTheNextReadingGivesWhatTheTextsGive)
{
    expectSame(readListing(*ahead->connection(), userLookup), readListing(*written->connection(), userLookup));
    QCoreApplication::processEvents();
    for (const char *change : {"alter table Operator alter column CZYID type char(8)",
                               "alter table edustudents alter column ID type bigint"}) {
        SCOPED_TRACE(change);
        db->exec(QString::fromLatin1(change));
        const Reading expected = readListing(*written->connection(), userLookup);
        expectSame(readListing(*ahead->connection(), userLookup), expected);
        QCoreApplication::processEvents();
        expectSame(readListing(*ahead->connection(), userLookup), expected);
        QCoreApplication::processEvents();
    }
}

// Identifiers on both sides of the 32-bit bound, mixed with texts: a lookup of a number beyond it
// is prepared with another type (int8, not int4), so the guesses change statement from one row to
// the next and back; every answer is still the statement's own.
TEST_P(ReadAheadTurn, LookupsThatCrossThe32BitBoundGiveWhatTheTextsGive)
{
    QStringList values;
    const char *const users[] = {"2147483647", "2147483648", "A01", "9223372036854775807", "12", "4294967296", "007"};
    for (int i = 0; i < 70; ++i)
        values << QStringLiteral("('PB%1', 1, '%2', '2024-05-02 08:00:00')").arg(i, 3, 10, QChar(u'0')).arg(QString::fromLatin1(users[i % std::size(users)]));
    db->exec(QStringLiteral("alter table edustudents alter column ID type bigint"));
    db->exec(QStringLiteral("insert into edustudents values (2147483648, '下', '工学院')"));
    db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ") + values.join(u','));
    const Reading expected = readListing(*written->connection(), userLookup);
    for (int turn = 0; turn < 2; ++turn) {
        SCOPED_TRACE(turn);
        const auto before = session().readAheadCounts();
        expectSame(readListing(*ahead->connection(), userLookup), expected);
        if (turn == 1) {
            EXPECT_GT(session().readAheadCounts().answered - before.answered, 300u) << "the lookups were not read ahead";
        }
        QCoreApplication::processEvents();
    }
}
