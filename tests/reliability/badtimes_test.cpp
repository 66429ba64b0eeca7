// Logon times as a damaged table may hold them: a date-time is shown in the one pattern, anything
// else as stored, Null as the listing's error; the rows around it are never disturbed.

#include "windowfixture.h"

#include "platform/controls/listview.h"
#include "platform/error.h"

#include <ctime>

namespace {
struct TimeCase
{
    const char *name;
    const char *value;     // SQL for LoginTime
    const char16_t *shown; // the time column; nullptr: the listing's error for that row
};

// SQLite's datetime column holds any value; these are read by what they are.
const TimeCase kSqliteCases[] = {
    {"Plain", "'2009-09-22 01:27:05'", u"2009-09-22 01:27:05"},
    {"WithT", "'2009-09-22T01:27:05'", u"2009-09-22 01:27:05"},
    {"Fraction", "'2009-09-22 01:27:05.999'", u"2009-09-22 01:27:05"},
    {"ZoneSuffix", "'2009-09-22T01:27:05+08:00'", u"2009-09-22 01:27:05"},
    {"NoSeconds", "'2009-09-22 01:27'", u"2009-09-22 01:27:00"},
    {"DateOnly", "'2009-09-22'", u"2009-09-22 00:00:00"},
    {"Integer", "45000", u"45000"},
    {"Real", "45000.5", u"45000.5"},
    {"ImpossibleDay", "'2024-02-30'", u"2024-02-30"},
    {"Word", "'yesterday'", u"yesterday"},
    {"Empty", "''", u""},
    {"Binary", "x'3230'", nullptr},
    {"Null", "null", nullptr},
};

// A timestamp column: the server parses on the way in, refuses what is no time, and reads words
// such as 'yesterday' as the time they name.
struct PgTimeCase
{
    const char *name;
    const char *value;
    const char16_t *shown; // nullptr: the row fails
    bool refused = false;  // the server refuses the value on insert
};
const PgTimeCase kPgCases[] = {
    {"Plain", "'2009-09-22 01:27:05'", u"2009-09-22 01:27:05"},
    {"WithT", "'2009-09-22T01:27:05'", u"2009-09-22 01:27:05"},
    {"Fraction", "'2009-09-22 01:27:05.999'", u"2009-09-22 01:27:05"},
    {"ZoneIgnoredByTheType", "'2009-09-22T01:27:05+08:00'", u"2009-09-22 01:27:05"},
    {"DateOnly", "'2009-09-22'", u"2009-09-22 00:00:00"},
    {"Infinity", "'infinity'", u"infinity"},
    {"MinusInfinity", "'-infinity'", u"-infinity"},
    {"BeforeChrist", "'0044-03-15 12:00:00 BC'", u"0044-03-15 12:00:00 BC"},
    {"Null", "null", nullptr},
    {"ImpossibleDay", "'2024-02-30'", nullptr, true},
    {"Number", "45000", nullptr, true},
    {"Empty", "''", nullptr, true},
};
} // namespace

class BadTimes : public WindowOnEngine
{
protected:
    void SetUp() override
    {
        WindowOnEngine::SetUp();
        if (IsSkipped())
            return;
        db->exec("insert into AuditProject (XMID, XMMC) values (1, 'P1'), (2, 'P2'), (3, 'P3')");
        db->exec("insert into Operator (CZYID, CZYMC, CZYDM) values ('A01', '张三', 'zs')");
    }

    // The odd time between two good rows: the list stops at it with one message, or shows all three.
    void expectShown(const char *value, const char16_t *shown)
    {
        db->exec("delete from LogonInfo");
        db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values "
                                "('PC-1', 1, 'A01', '2001-01-01 01:01:01'), ('PC-2', 2, 'A01', %1), "
                                "('PC-3', 3, 'A01', '2003-03-03 03:03:03')")
                     .arg(QLatin1String(value)));
        freshHost();
        command();
        const Rows shownRows = this->shownRows();
        ASSERT_GE(shownRows.size(), 2);
        EXPECT_EQ(shownRows[0], (QStringList{"P1", "zs(张三)", "PC-1", "2001-01-01 01:01:01"}));
        if (shown) {
            EXPECT_TRUE(host.messages.empty()) << host.messageTexts().join(" | ").toStdString();
            ASSERT_EQ(shownRows.size(), 3);
            EXPECT_EQ(shownRows[1], (QStringList{"P2", "zs(张三)", "PC-2", QString::fromUtf16(shown)}));
            EXPECT_EQ(shownRows[2][3], QStringLiteral("2003-03-03 03:03:03"));
        } else {
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_FALSE(host.messages[0].text.trimmed().isEmpty());
            EXPECT_EQ(shownRows.size(), 2) << "the list stops at the failing row";
            EXPECT_EQ(shownRows.value(1), (QStringList{"P2", "zs(张三)", "PC-2", ""}));
        }
        EXPECT_EQ(host.liveObjects(), 0);
    }
};

TEST_P(BadTimes, EachTimeIsShownAsADateTimeAsStoredOrAsTheError)
{
    if (onSqlite()) {
        for (const auto &c : kSqliteCases) {
            SCOPED_TRACE(c.name);
            expectShown(c.value, c.shown);
        }
        return;
    }
    for (const auto &c : kPgCases) {
        SCOPED_TRACE(c.name);
        if (c.refused) {
            EXPECT_THROW(db->exec(QStringLiteral("insert into LogonInfo (Computer, LoginTime) values ('PC', %1)").arg(QLatin1String(c.value))),
                         platform::Error);
            continue;
        }
        expectShown(c.value, c.shown);
    }
}

// A host may keep its times as text: on PostgreSQL too, then, whatever text is stored is shown.
TEST_P(BadTimes, TimesKeptAsTextOnPostgreSqlAreShownAsStored)
{
    if (onSqlite())
        GTEST_SKIP() << "SQLite keeps any value in any column; EachTimeIsShown... covers the texts";
    db->exec("alter table LogonInfo alter column LoginTime type text");
    const TimeCase cases[] = {
        {"Plain", "'2009-09-22 01:27:05'", u"2009-09-22 01:27:05"},
        {"WithT", "'2009-09-22T01:27:05'", u"2009-09-22 01:27:05"},
        {"Number", "'45000'", u"45000"},
        {"ImpossibleDay", "'2024-02-30'", u"2024-02-30"},
        {"Word", "'yesterday'", u"yesterday"},
        {"Empty", "''", u""},
        {"Infinity", "'infinity'", u"infinity"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        expectShown(c.value, c.shown);
    }
}

// A timestamp without a time zone is the wall-clock time as written, whatever zone the machine
// of the administrator is in: the connection is opened with TZ set, and nothing moves.
TEST_P(BadTimes, ATimeWithoutZoneIsNotMovedByTheMachineZone)
{
    db->exec("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('PC-1', 1, 'A01', '2009-09-22 01:27:05'),"
             " ('PC-2', 2, 'A01', '2009-12-31 23:30:00')");
    const QByteArray oldTz = qgetenv("TZ");
    qputenv("TZ", "Asia/Shanghai");
    tzset();
    Rows shown;
    {
        const auto provider = quarn::data::DataProvider::open(db->url()); // a session opened under that zone
        freshHost(provider->connection());
        command();
        shown = shownRows();
        freshHost();
    }
    if (oldTz.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", oldTz);
    tzset();
    EXPECT_TRUE(host.messages.empty()) << host.messageTexts().join(" | ").toStdString();
    ASSERT_EQ(shown.size(), 2);
    EXPECT_EQ(shown[0][3], QStringLiteral("2009-09-22 01:27:05"));
    EXPECT_EQ(shown[1][3], QStringLiteral("2009-12-31 23:30:00"));
}

LOGONSPY_ON_EVERY_ENGINE(BadTimes);
