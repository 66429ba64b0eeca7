// quarn --locks and --journal in each format, run as a user runs them: TSV and JSON parsed back
// give the rows the table shows, fields with tabs, line breaks and backslashes included, and
// --state keeps only the locks in that state.
#include "hostfixture.h"

#include "quarn/app/cli/journalreport.h"
#include "quarn/app/cli/listingformat.h"
#include "quarn/app/cli/terminaltable.h"
#include "quarn/app/locks/locktable.h"
#include "quarn/app/process/processidentity.h"

#include "quarn/data/databaseaddress.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

using quarn::liveness::LockState;

// Holds a tab, a line break, a backslash and Chinese text at once. Written out raw, it would break
// a TSV record into extra fields and lines.
const QString Tricky = QStringLiteral("WS\tTAB\nLINE \\ 登录");

// Reads TSV back as another program would and returns the records without the header. The checks
// of the format are made on the way, so a caller only has to compare values.
QList<QStringList> fromTsv(const QString &out, const QStringList &keys)
{
    // Output that ends in a line break splits into a last empty part, which is taken off here so
    // that it does not become a record.
    QStringList lines = out.split(u'\n');
    EXPECT_EQ(lines.takeLast(), QString()) << "ends with a line break";
    EXPECT_EQ(lines.value(0), keys.join(u'\t'));
    QList<QStringList> records;
    for (const QString &line : lines.mid(1)) {
        // Splitting comes before unescaping. The other way round, a tab restored inside a field
        // would be taken for a separator.
        QStringList fields = line.split(u'\t');
        EXPECT_EQ(fields.size(), keys.size()) << line.toStdString();
        for (QString &f : fields)
            f = quarn::cli::tsvUnescape(f);
        records.append(fields);
    }
    return records;
}

// Returns the records in the same form as fromTsv, so that the two formats can be compared
// directly.
QList<QStringList> fromJson(const QString &out, const QStringList &keys)
{
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(out.toUtf8(), &error);
    EXPECT_EQ(error.error, QJsonParseError::NoError) << out.toStdString();
    EXPECT_TRUE(doc.isArray());
    QList<QStringList> records;
    for (const QJsonValue &v : doc.array()) {
        const QJsonObject o = v.toObject();
        // The right number of keys, with each expected one present below, leaves no room for an
        // extra key.
        EXPECT_EQ(o.keys().size(), keys.size());
        QStringList fields;
        // Fields are picked in the order of keys because a JSON object's members have no order to
        // rely on.
        for (const QString &k : keys) {
            // A missing key gives an undefined value, which is not a string and so fails here too.
            EXPECT_TRUE(o.value(k).isString()) << k.toStdString();
            fields.append(o.value(k).toString());
        }
        records.append(fields);
    }
    return records;
}

// Whether `table` (the lines of the table format) shows `row`'s cells, in order, on one line.
bool tableShows(const QStringList &table, const QStringList &row)
{
    for (const QString &line : table) {
        qsizetype at = 0;
        bool all = true;
        for (const QString &cell : row) {
            // The search goes on from the end of the previous cell, so the cells must appear in
            // order and two equal cells need two occurrences. An empty cell matches on the spot
            // and does not move the position.
            at = line.indexOf(cell, at);
            if (at < 0) {
                all = false;
                break;
            }
            at += cell.size();
        }
        if (all)
            return true;
    }
    return false;
}

// Runs the real program against the test's database. Rows are inserted directly, so the tests know
// what each listing should contain.
class Listings : public HostFixture
{
protected:
    ProcessRun quarn(QStringList arguments)
    {
        // The address goes in first and the option name is then put before it, which gives
        // --database, address, and the caller's arguments.
        arguments.prepend(db->url());
        arguments.prepend(QStringLiteral("--database"));
        // 400 columns leave room for whole rows. In a narrower table a cell could be cut, and
        // tableShows would not find it.
        const ProcessRun run = runQuarn(arguments, {{QStringLiteral("COLUMNS"), QStringLiteral("400")}});
        EXPECT_EQ(run.exitCode, 0) << run.err.toStdString();
        return run;
    }
};

// Sets up one lock for each state and one with a difficult name, then checks that the formats
// agree before using the full TSV list as the reference for --state.
TEST_F(Listings, LocksInEachFormatGiveTheTablesRowsAndStateChoosesAmongThem)
{
    namespace l = quarn::liveness;
    // The rows made by hostRow carry this machine's identity, boot and pid namespace, so that
    // their process numbers are understood as processes here.
    const l::Machine here = l::Machine::current(quarn::data::DatabaseAddress::parse(db->url()).path);
    // The row with this test's own pid is dated 3 May and the other 2 May, which fixes their
    // places in a newest-first listing.
    const auto hostRow = [&](const QString &computer, const QString &key, std::int64_t pid, std::int64_t started) {
        db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime, HostKey, HostPid, HostStarted, HostMachine, "
                                "HostBoot, HostPidNs, HostBeat, HostBeatEvery) values ('%1', 1, 'A01', '2024-05-0%2 08:00:00', '%3', %4, %5, "
                                "'%6', '%7', '%8', 0, 10)")
                     .arg(computer)
                     .arg(pid == l::currentPid() ? 3 : 2)
                     .arg(key)
                     .arg(pid)
                     .arg(started)
                     .arg(here.recorded(), here.bootId, here.pidNamespace));
    };
    // The start time goes in with the pid because a pid alone can be taken over by a later
    // process.
    hostRow(QStringLiteral("WS-LIVE"), QStringLiteral("K-LIVE"), l::currentPid(), l::currentStartTime()); // this test's process
    hostRow(QStringLiteral("WS-DEAD"), QStringLiteral("K-DEAD"), 2147483000, 1);                          // no such process
    // Without the host columns nothing says which process held the lock, so its state is expected
    // to be unknown.
    db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('WS-OLD', 1, 'A01', '2024-05-01 08:00:00')"));
    // The user "x\y" has a backslash that begins no escape of its own and must survive the round
    // trip. The date in April puts this row last.
    db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('%1', 2, 'x\\y', '2024-04-30 08:00:00')")
                 .arg(Tricky));

    // The column keys come from the program's own code, so the readers check the header and the
    // JSON members against the same list.
    const QStringList keys = quarn::locktable::recordKeys();
    const QList<QStringList> tsv = fromTsv(quarn({QStringLiteral("--locks"), QStringLiteral("--format"), QStringLiteral("tsv")}).out, keys);
    const QList<QStringList> json = fromJson(quarn({QStringLiteral("--locks"), QStringLiteral("--format"), QStringLiteral("json")}).out, keys);
    const QStringList table = quarn({QStringLiteral("--locks")}).out.split(u'\n');
    // The rows are read by index from here on, so a wrong number must stop the test.
    ASSERT_EQ(tsv.size(), 4);
    EXPECT_EQ(json, tsv);
    // Newest first; each state as its key; the tricky name whole.
    EXPECT_EQ(tsv[0].mid(0, 3), (QStringList{QStringLiteral("2024-05-03 08:00:00"), QStringLiteral("live"), QStringLiteral("WS-LIVE")}));
    EXPECT_EQ(tsv[1].mid(1, 2), (QStringList{QStringLiteral("garbage"), QStringLiteral("WS-DEAD")}));
    EXPECT_EQ(tsv[2].mid(1, 2), (QStringList{QStringLiteral("unknown"), QStringLiteral("WS-OLD")}));
    EXPECT_EQ(tsv[3][2], Tricky);
    EXPECT_EQ(tsv[3][3], QStringLiteral("x\\y"));
    // The table's rows are the same records, as a terminal shows them.
    const QHash<QString, LockState> states{{QStringLiteral("live"), LockState::Live}, {QStringLiteral("garbage"), LockState::Dead},
                                           {QStringLiteral("unknown"), LockState::Unknown}};
    // TSV and JSON carry the raw text and a state key, whereas the table shows printable text and
    // the state in words. Each record is converted to the table's form before it is looked for.
    for (const QStringList &r : tsv) {
        QStringList shown;
        for (const QString &f : r)
            shown.append(quarn::terminal::printable(f));
        shown[1] = l::stateText(states.value(r[1]));
        EXPECT_TRUE(tableShows(table, shown)) << shown.join(QStringLiteral(" | ")).toStdString();
    }

    // --state: only the locks in that state, in every format.
    for (const auto &[name, index] : {std::pair{"live", 0}, std::pair{"garbage", 1}, std::pair{"unknown", 2}}) {
        const QString state = QString::fromLatin1(name);
        const QList<QStringList> only =
            fromTsv(quarn({QStringLiteral("--locks"), QStringLiteral("--state"), state, QStringLiteral("--format"), QStringLiteral("tsv")}).out,
                    keys);
        // The expected rows are filtered from the full listing, which also requires --state to
        // keep their order.
        QList<QStringList> expected;
        for (const QStringList &r : tsv)
            if (r[1] == state)
                expected.append(r);
        EXPECT_EQ(only, expected) << name;
        // Guards against two empty lists comparing equal: the known row of this state must really
        // be there.
        EXPECT_EQ(only.value(0), tsv[index]) << name;
    }
    // Nothing in a state: the table says so, TSV has its header only, JSON an empty array.
    db->exec(QStringLiteral("delete from LogonInfo where HostKey = 'K-LIVE'"));
    // Only the row K-LIVE was live, so with it deleted the state has no locks left. The message
    // stands on the third line, after the two heading lines.
    EXPECT_EQ(quarn({QStringLiteral("--locks"), QStringLiteral("--state"), QStringLiteral("live")}).out.split(u'\n').value(2),
              QStringLiteral("（没有状态为在线的登录锁）"));
    EXPECT_EQ(quarn({QStringLiteral("--locks"), QStringLiteral("--state"), QStringLiteral("live"), QStringLiteral("--format"), QStringLiteral("tsv")}).out,
              keys.join(u'\t') + u'\n');
    // fromJson also checks that the output is still an array and not merely empty text.
    EXPECT_EQ(fromJson(quarn({QStringLiteral("--locks"), QStringLiteral("--state"), QStringLiteral("live"), QStringLiteral("--format"),
                              QStringLiteral("json")}).out,
                       keys),
              QList<QStringList>());
}

// Writes the journal rows directly, so the times and the awkward characters are known exactly.
TEST_F(Listings, JournalInEachFormatGivesTheTablesRows)
{
    // The statement is placed inside an SQL literal, so callers double its quotes: ''WS-B'' is
    // stored as 'WS-B'.
    const auto entry = [&](const char *time, const QString &computer, const QString &statement) {
        db->exec(QStringLiteral("insert into ChangeJournal (EntryTime, UserID, Computer, ModuleName, Statement, RowsChanged) "
                                "values ('%1', 'A01', '%2', 'VelmorLogonSpy.cCommander', '%3', 2)")
                     .arg(QLatin1String(time), computer, statement));
    };
    entry("2024-05-01 08:00:00", QStringLiteral("WS-A"), QStringLiteral("delete from LogonInfo where Computer=''WS-B''"));
    // The later entry is the difficult one and is therefore listed first. Its time, 09:30 on 2
    // May, is also within --since 2024-05-02, which leaves out the entry of 1 May.
    entry("2024-05-02 09:30:00", Tricky, QStringLiteral("delete from LogonInfo\n where Computer=''a\tb''"));

    const QStringList keys = quarn::journalreport::recordKeys();
    const auto tsv = fromTsv(quarn({QStringLiteral("--journal"), QStringLiteral("--format"), QStringLiteral("tsv")}).out, keys);
    const auto json = fromJson(quarn({QStringLiteral("--journal"), QStringLiteral("--format"), QStringLiteral("json")}).out, keys);
    const QStringList table = quarn({QStringLiteral("--journal")}).out.split(u'\n');
    ASSERT_EQ(tsv.size(), 2);
    EXPECT_EQ(json, tsv);
    // The empty field before the statement is expected because the insert above gives no value for
    // it. The tab and the line break inside the statement come back as they were stored.
    EXPECT_EQ(tsv[0], (QStringList{QStringLiteral("2024-05-02 09:30:00"), QStringLiteral("A01"), Tricky, QStringLiteral("VelmorLogonSpy.cCommander"),
                                   QStringLiteral("2"), QString(), QStringLiteral("delete from LogonInfo\n where Computer='a\tb'")}));
    // Control characters are compared in the form the terminal shows, since the table does not
    // print them raw.
    for (const QStringList &r : tsv) {
        QStringList shown;
        for (const QString &f : r)
            shown.append(quarn::terminal::printable(f));
        EXPECT_TRUE(tableShows(table, shown)) << shown.join(QStringLiteral(" | ")).toStdString();
    }
    // --since goes with every format.
    EXPECT_EQ(fromTsv(quarn({QStringLiteral("--journal"), QStringLiteral("--since"), QStringLiteral("2024-05-02"), QStringLiteral("--format"),
                             QStringLiteral("tsv")}).out,
                      keys),
              tsv.mid(0, 1));
}

} // namespace
