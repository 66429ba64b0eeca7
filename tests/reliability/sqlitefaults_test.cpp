// SQLite under faults while the window is open: another program holding the file, a file that
// was damaged or emptied behind the connection, a file or folder the user may not write.

#include "windowfixture.h"

#include "support/sqliteholder.h"

#include "quarn/data/waitbounds.h"

#include "platform/controls/listview.h"
#include "platform/controls/toolbar.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <functional>

#include <unistd.h>

namespace {
QString databasePath(const QString &url) { return url.mid(int(sizeof("sqlite:")) - 1); }

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

struct LockCase
{
    const char *name;
    const char *begin;
    const char *toolbarKey;
    std::deque<int> answers;
    bool failsWithRollbackJournal;
    bool failsInWalMode; // readers go on while another connection writes
};

// The file's journal mode, read on a connection of its own.
QString journalModeOf(TestDatabase &db)
{
    return db.rows(QStringLiteral("pragma journal_mode")).value(0).value(0);
}
} // namespace

class SqliteFaults : public WindowOnEngine
{
protected:
    void SetUp() override
    {
        WindowOnEngine::SetUp();
        if (IsSkipped())
            return;
        db->exec("insert into AuditProject (XMID, XMMC) values (1, 'P1')");
        db->exec("insert into Operator (CZYID, CZYMC, CZYDM) values ('A01', '张三', 'zs')");
        db->exec("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('PC-01', 1, 'A01', '2009-09-22 01:27:05'),"
                 " ('PC-02', 1, 'A01', '2009-09-22 01:27:06'), ('PC-01', 1, 'A01', '2009-09-22 01:27:07')");
        reopen();
        for (int r = 0; r < list()->count(); ++r)
            if (list()->rowTexts(r)[2] == QLatin1String("PC-01"))
                list()->selectItem(list()->itemAt(r));
    }
    QString path() const { return databasePath(db->url()); }

    // The file the host made is in WAL mode; these cases are about a file with a rollback journal
    // (a file that an older host or another program made), whose damage a reader sees at once.
    void useRollbackJournal()
    {
        freshHost(); // the mode changes only while no other connection has the file open
        db->exec(QStringLiteral("pragma journal_mode=delete"));
        ASSERT_EQ(journalModeOf(*db), QStringLiteral("delete"));
        reopen();
        select(QStringLiteral("PC-01"));
    }
};

// One connection of another program at a time; after each case the window must work again. In
// the file the host made (WAL mode) a refresh reads on while another program writes, and writes
// wait for it; then the same file in rollback-journal mode, where an exclusive lock stops readers.
TEST_P(SqliteFaults, AnotherWriterHoldingTheFileGivesBusyAfterABoundedWaitAndNothingIsLost)
{
    const LockCase cases[] = {
        {"ExclusiveDuringDelete", "begin exclusive", "Delete", {Ok}, true, true},
        {"ExclusiveDuringRefresh", "begin exclusive", "Refresh", {}, true, false},
        {"ExclusiveDuringClear", "begin exclusive", "Clear", {Yes, Ok}, true, true},
        {"ReservedDuringDelete", "begin immediate", "Delete", {Ok}, true, true},
        {"ReservedDuringRefresh", "begin immediate", "Refresh", {}, false, false},
    };
    const QRegularExpression busy(QStringLiteral("数据库忙：等待其他连接释放锁 (\\d+\\.\\d) 秒后放弃，未作任何更改。\ndatabase is locked$"));
    const Rows all = tableRows();
    ASSERT_EQ(journalModeOf(*db), QStringLiteral("wal"));
    for (const bool wal : {true, false})
    for (const auto &c : cases) {
        if (!wal && journalModeOf(*db) == QStringLiteral("wal"))
            useRollbackJournal();
        SCOPED_TRACE(std::string(wal ? "WAL: " : "rollback journal: ") + c.name);
        const bool fails = wal ? c.failsInWalMode : c.failsWithRollbackJournal;
        select(QStringLiteral("PC-01")); // each refresh below refills the list
        const Rows shownBefore = shownRows();
        SqliteHolder other(path(), QString::fromLatin1(c.begin));
        ASSERT_TRUE(other.holds()) << other.error().toStdString();
        host.messages.clear();
        host.answers = c.answers;
        QElapsedTimer timer;
        timer.start();
        toolbar()->click(QString::fromLatin1(c.toolbarKey));
        const qint64 waited = timer.elapsed();
        EXPECT_LT(waited, quarn::data::bounds::LockWaitMs + 3000) << "the wait is bounded, with room for a loaded machine";
        RecordProperty(std::string("waited_ms_") + c.name + (wal ? "_wal" : "_rollback"), std::to_string(waited));
        std::printf("measured: SQLite %s %s %lld ms\n", wal ? "wal" : "rollback", c.name, static_cast<long long>(waited));

        int failures = 0;
        for (const auto &m : host.messages) {
            EXPECT_FALSE(m.text.trimmed().isEmpty());
            if (const auto match = busy.match(m.text); match.hasMatch()) {
                ++failures;
                const double said = match.captured(1).toDouble();
                EXPECT_GE(said, quarn::data::bounds::LockWaitMs / 1000.0) << m.text.toStdString();
                EXPECT_LE(said, double(waited) / 1000.0 + 0.05) << m.text.toStdString();
            }
        }
        EXPECT_EQ(failures, fails ? 1 : 0) << host.messageTexts().join(" | ").toStdString();
        if (fails) {
            EXPECT_GE(waited, quarn::data::bounds::LockWaitMs - 100) << "it waited for the other writer first";
            EXPECT_EQ(shownRows(), shownBefore) << "the list is left as it was";
        } else {
            EXPECT_TRUE(host.messages.empty());
        }
        other.release();
        EXPECT_EQ(tableRows(), all) << "nothing deleted";

        // Usable again at once: a refresh shows every lock.
        host.messages.clear();
        toolbar()->click(QStringLiteral("Refresh"));
        EXPECT_TRUE(host.messages.empty()) << host.messageTexts().join(" | ").toStdString();
        EXPECT_EQ(list()->count(), all.size());
        EXPECT_EQ(host.liveObjects(), 0);
    }
    // And the delete that failed now works.
    select(QStringLiteral("PC-01"));
    host.messages.clear();
    host.answers = {Ok};
    toolbar()->click(QStringLiteral("Delete"));
    EXPECT_EQ(host.messageTexts().value(1), Deleted);
    EXPECT_EQ(tableRows(), without(all, QStringLiteral("PC-01")));
}

// The file changes behind the open connection: emptied, overwritten, or with damaged pages.
TEST_P(SqliteFaults, AFileDamagedWhileOpenGivesOneErrorPerCommandAndNothingIsWritten)
{
    struct Damage
    {
        const char *name;
        std::function<void(QByteArray &)> apply;
    };
    const Damage damages[] = {
        {"ZeroLength", [](QByteArray &b) { b.clear(); }},
        {"Garbage", [](QByteArray &b) { b.fill(char(0xA5)); }},
        {"DamagedPages",
         [](QByteArray &b) {
             // Header kept, its change counter moved on so that cached pages are not trusted.
             b[27] = char(b[27] + 1);
             for (qsizetype i = 100; i < b.size(); ++i)
                 b[i] = char(0x5A);
         }},
    };
    useRollbackJournal();
    const QByteArray intact = bytesOf(path());
    for (const auto &d : damages) {
        SCOPED_TRACE(d.name);
        QByteArray bytes = intact;
        d.apply(bytes);
        {
            QFile f(path());
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            ASSERT_EQ(f.write(bytes), bytes.size());
        }
        const Rows shownBefore = shownRows();
        host.messages.clear();
        toolbar()->click(QStringLiteral("Refresh"));
        ASSERT_EQ(host.messages.size(), 1u) << host.messageTexts().join(" | ").toStdString();
        EXPECT_FALSE(host.messages[0].text.trimmed().isEmpty());
        EXPECT_EQ(shownRows(), shownBefore);

        select(QStringLiteral("PC-01"));
        host.messages.clear();
        host.answers = {Ok};
        toolbar()->click(QStringLiteral("Delete"));
        ASSERT_EQ(host.messages.size(), 2u) << host.messageTexts().join(" | ").toStdString();
        EXPECT_TRUE(host.messages[1].text.startsWith(DeleteFailedLeadIn));
        EXPECT_GT(host.messages[1].text.size(), DeleteFailedLeadIn.size());

        host.messages.clear();
        host.answers = {Yes, Ok};
        toolbar()->click(QStringLiteral("Clear"));
        ASSERT_EQ(host.messages.size(), 3u) << host.messageTexts().join(" | ").toStdString();
        EXPECT_TRUE(host.messages[2].text.startsWith(ClearFailedLeadIn));

        EXPECT_EQ(bytesOf(path()), bytes) << "nothing written";
        EXPECT_FALSE(QFile::exists(path() + QStringLiteral("-journal")));
        EXPECT_EQ(host.liveObjects(), 0);
    }
}

// Root ignores file modes, so the module runs as user nobody in a program of its own
// (reliability_readonly_probe), which deletes and clears through the window and checks the
// messages; this side checks that the file did not change.
TEST_P(SqliteFaults, AReadOnlyFileOrFolderGivesAClearErrorAndNothingIsWritten)
{
    struct Mode
    {
        const char *name;
        QFile::Permissions folder;
        QFile::Permissions file;
    };
    const auto r = QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther;
    const auto x = QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    const auto w = QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    const Mode modes[] = {
        {"ReadOnlyFile", r | x | w, r},
        {"ReadOnlyFolder", r | x, r | w},
    };
    const bool root = geteuid() == 0;
    if (root && QProcess::execute(QStringLiteral("setpriv"), {QStringLiteral("--version")}) != 0)
        GTEST_SKIP() << "running as root without setpriv: no way to run the probe as an unprivileged user";
    useRollbackJournal(); // so that the file alone holds every row, and a copy of it too
    freshHost(); // lets go of the module's connection to the file
    for (const auto &m : modes) {
        SCOPED_TRACE(m.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const QString file = folder.filePath(QStringLiteral("host.db"));
        ASSERT_TRUE(QFile::copy(path(), file));
        ASSERT_TRUE(QFile::setPermissions(file, m.file));
        ASSERT_TRUE(QFile::setPermissions(folder.path(), m.folder));
        const QByteArray before = bytesOf(file);

        QProcess probe;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LOGONSPY_PROBE_DB"), file);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("HOME"), QDir::tempPath());
        env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::MergedChannels);
        const QStringList probeArgs = {QStringLiteral("--gtest_filter=ReadOnlyProbe.*")};
        if (root)
            probe.start(QStringLiteral("setpriv"), QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                                                               QStringLiteral("--clear-groups"), QStringLiteral(RELIABILITY_PROBE)}
                                                       + probeArgs);
        else
            probe.start(QStringLiteral(RELIABILITY_PROBE), probeArgs);
        ASSERT_TRUE(probe.waitForFinished(60000));
        const QString output = QString::fromUtf8(probe.readAll());
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(probe.exitCode(), 0) << output.toStdString();
        EXPECT_TRUE(output.contains(QStringLiteral("[  PASSED  ] 1 test"))) << output.toStdString();

        QFile::setPermissions(folder.path(), r | w | x);
        EXPECT_EQ(bytesOf(file), before) << "nothing written";
        EXPECT_FALSE(QFile::exists(file + QStringLiteral("-journal")));
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, SqliteFaults, ::testing::Values(quarn::data::Engine::Sqlite), TestDatabase::paramName);
