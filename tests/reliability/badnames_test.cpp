// Workstation names the administrator may meet in a damaged system: each removal deletes exactly
// the rows of the selected name, as stored, and nothing else.

#include "windowfixture.h"

#include "platform/controls/listview.h"
#include "platform/controls/popupmenu.h"
#include "platform/controls/toolbar.h"
#include "platform/error.h"

#include <QCoreApplication>
#include <QUrl>

#include <functional>

namespace {
struct NameCase
{
    const char *name;
    QStringList computers; // in the table, a name may repeat
    QString selected;
};

QString u(const char16_t *s) { return QString::fromUtf16(s); }

QString literal(const QString &value)
{
    QString quoted = value;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

const QString kTenKb = QString(10240, u'x');
const QString kTenKbQuotes = QStringLiteral("x'").repeated(5120);
} // namespace

class BadNames : public WindowOnEngine
{
protected:
    void SetUp() override
    {
        WindowOnEngine::SetUp();
        if (IsSkipped())
            return;
        db->exec("insert into AuditProject (XMID, XMMC) values (1, '工资审计')");
        db->exec("insert into Operator (CZYID, CZYMC, CZYDM) values ('A01', '张三', 'zs')");
    }

    // One lock per name, each with its own logon time so that every row is told apart.
    void writeLocks(const QList<QString> &computerExpressions)
    {
        db->exec("delete from LogonInfo");
        int n = 0;
        for (const QString &expr : computerExpressions) {
            db->exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values "
                                    "(%1, 1, 'A01', '2009-09-22 01:%2:%3')")
                         .arg(expr)
                         .arg(n / 60, 2, 10, QLatin1Char('0'))
                         .arg(n % 60, 2, 10, QLatin1Char('0')));
            ++n;
        }
    }

    void deleteSelected()
    {
        host.messages.clear();
        host.answers = {Ok};
        menu()->item(QStringLiteral("Delete"))->trigger();
    }
};

TEST_P(BadNames, DeletesExactlyTheStoredName)
{
    const NameCase cases[] = {
        {"Emoji", {u(u"🔒PC"), u(u"PC"), u(u"🔒PC🔒"), u(u"🔓PC"), u(u"🔒PC")}, u(u"🔒PC")},
        // The same first half of the surrogate pair: only the whole character tells them apart.
        {"EmojiSharingASurrogate", {u(u"PC-😀"), u(u"PC-😁"), u(u"PC-")}, u(u"PC-😀")},
        {"JoinedEmoji", {u(u"👩\u200D💻PC"), u(u"👩💻PC"), u(u"👩PC")}, u(u"👩\u200D💻PC")},
        {"RightToLeftMark", {u(u"PC\u200F-01"), u(u"PC-01"), u(u"\u200FPC-01")}, u(u"PC\u200F-01")},
        {"RightToLeftOverride", {u(u"\u202Eexe.PC"), u(u"exe.PC"), u(u"CP.exe")}, u(u"\u202Eexe.PC")},
        {"Hebrew", {u(u"מחשב-1"), u(u"מחשב-1\u200F"), u(u"1-מחשב")}, u(u"מחשב-1")},
        {"ComposedSelected", {u(u"Caf\u00E9-PC"), u(u"Cafe\u0301-PC"), u(u"Cafe-PC")}, u(u"Caf\u00E9-PC")},
        {"DecomposedSelected", {u(u"Caf\u00E9-PC"), u(u"Cafe\u0301-PC"), u(u"Cafe-PC")}, u(u"Cafe\u0301-PC")},
        {"HangulJamo", {u(u"\uD55C"), u(u"\u1112\u1161\u11AB")}, u(u"\u1112\u1161\u11AB")},
        {"FullWidthTwin", {u(u"PC-01"), u(u"ＰＣ-01")}, u(u"ＰＣ-01")},
        {"TenKilobytes", {kTenKb, kTenKb + u'y', kTenKb.left(10239), kTenKb}, kTenKb},
        {"TenKilobytesOfQuotes", {kTenKbQuotes, kTenKbQuotes + u'\'', kTenKbQuotes.left(10239)}, kTenKbQuotes},
        // Harmless while backslashes are plain characters; BackslashesStayPlain... tries it with
        // the setting that would make them escapes.
        {"BackslashQuoteOrTrue", {u(u"\\' or 1=1 --"), u(u"x"), u(u"\\")}, u(u"\\' or 1=1 --")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QList<QString> expressions;
        for (const auto &computer : c.computers)
            expressions << literal(computer);
        writeLocks(expressions);
        reopen();
        const Rows before = tableRows();
        ASSERT_EQ(before.size(), c.computers.size());
        select(c.selected);
        deleteSelected();

        EXPECT_EQ(host.messageTexts().value(1), Deleted) << host.messageTexts().join(" | ").left(300).toStdString();
        const Rows expected = without(before, c.selected);
        EXPECT_LT(expected.size(), before.size()) << "the selected name is in the table";
        EXPECT_EQ(tableRows(), expected);
        EXPECT_EQ(list()->count(), expected.size()) << "the reload shows what is left";
        EXPECT_EQ(host.liveObjects(), 0);
    }
}

// PostgreSQL reads a backslash in a literal as an escape when standard_conforming_strings is
// off; a quoted name of \' or 1=1 -- would then delete every lock. Whatever a statement on the
// module's own connection does to the setting, the delete still matches the one name.
TEST_P(BadNames, BackslashesStayPlainWhateverTheSessionWasToldBefore)
{
    if (onSqlite())
        GTEST_SKIP() << "SQLite has no escape strings: a backslash is always a plain character (see DeletesExactlyTheStoredName)";
    const QString hostile = u(u"\\' or 1=1 --");
    struct Setting
    {
        const char *name;
        QString statement;
        bool reconnect; // take the session away afterwards, so that the next one starts from the defaults
    };
    const QString databaseName = QUrl(db->url()).path().mid(1);
    const Setting settings[] = {
        {"Set", QStringLiteral("set standard_conforming_strings = off"), false},
        {"SetSession", QStringLiteral("set session standard_conforming_strings to off"), false},
        {"SetConfig", QStringLiteral("select set_config('standard_conforming_strings', 'off', false)"), false},
        {"DatabaseDefaultThenNewSession",
         QStringLiteral("alter database %1 set standard_conforming_strings = off").arg(databaseName), true},
    };
    for (const auto &s : settings) {
        SCOPED_TRACE(s.name);
        writeLocks({literal(hostile), literal(QStringLiteral("x")), literal(QStringLiteral("PC-02")), literal(QStringLiteral("\\"))});
        reopen();
        const Rows before = tableRows();
        select(hostile);

        // The hostile statement goes through the very connection the module uses.
        try {
            host.database->execute(s.statement, host::IDatabaseConnection::Text);
        } catch (const platform::Error &e) {
            ADD_FAILURE() << "the setting was refused outright: " << e.what();
        }
        if (s.reconnect) {
            const auto pid = host.database->execute(QStringLiteral("select pg_backend_pid()"), host::IDatabaseConnection::Text)->field(0);
            const auto other = quarn::data::DataProvider::open(db->url());
            other->connection()->execute(QStringLiteral("select pg_terminate_backend(%1, 5000)").arg(pid.toText()),
                                         host::IDatabaseConnection::Text);
            // The first statement after the loss fails (nothing is run again behind the
            // caller's back); this one opens the new session.
            try {
                host.database->execute(QStringLiteral("select 1"), host::IDatabaseConnection::Text);
            } catch (const platform::Error &) {
            }
        }
        deleteSelected();

        EXPECT_EQ(host.messageTexts().value(1), Deleted) << host.messageTexts().join(" | ").toStdString();
        EXPECT_EQ(tableRows(), without(before, hostile));
        EXPECT_EQ(host.database->execute(QStringLiteral("show standard_conforming_strings"), host::IDatabaseConnection::Text)->field(0),
                  platform::Variant(QStringLiteral("on")));
        db->exec(QStringLiteral("alter database %1 reset standard_conforming_strings").arg(databaseName));
    }
}

// A NUL ends the text for both engines' C interfaces: "PC<NUL>X" sent as it is would become
// "PC" and delete the locks of another workstation. SQLite can store such a name (char(0), or
// a blob cast to text); PostgreSQL text cannot hold a NUL at all, so there the name can only
// come from the list itself, which the test then edits in place.
TEST_P(BadNames, ANameWithANulIsRefusedAndDeletesNothing)
{
    const QString withNul = QStringLiteral("PC") + QChar(u'\0') + QStringLiteral("X");
    if (onSqlite()) {
        writeLocks({QStringLiteral("'PC' || char(0) || 'X'"), QStringLiteral("cast(x'50430058' as text)"),
                    literal(QStringLiteral("PC")), literal(QStringLiteral("PC-02"))});
        reopen();
        EXPECT_EQ(tableRows().value(0).value(0), QStringLiteral("PC")) << "sorted first";
        EXPECT_EQ(tableRows().value(1).value(0), withNul) << "stored with its NUL";
    } else {
        try {
            db->exec(QStringLiteral("insert into LogonInfo (Computer) values (E'PC\\000X')"));
            ADD_FAILURE() << "PostgreSQL stored a NUL in text";
        } catch (const platform::Error &e) {
            EXPECT_FALSE(e.description().isEmpty());
        }
        writeLocks({literal(QStringLiteral("PC")), literal(QStringLiteral("PC-02"))});
        reopen();
        for (int r = 0; r < list()->count(); ++r)
            if (list()->rowTexts(r)[2] == QLatin1String("PC-02"))
                list()->setSubItem(list()->itemAt(r), 2, withNul);
    }
    const Rows before = tableRows();
    select(withNul);
    deleteSelected();

    ASSERT_EQ(host.messages.size(), 2u) << host.messageTexts().join(" | ").toStdString();
    EXPECT_TRUE(host.messages[1].text.startsWith(DeleteFailedLeadIn)) << host.messages[1].text.toStdString();
    EXPECT_TRUE(host.messages[1].text.contains(QStringLiteral("NUL"))) << host.messages[1].text.toStdString();
    EXPECT_EQ(tableRows(), before) << "nothing deleted, least of all the rows of PC";
    EXPECT_EQ(host.liveObjects(), 0);
}

// Bytes that are no UTF-8 (SQLite keeps any bytes as text; so does a PostgreSQL database of
// encoding SQL_ASCII) would reach the list as replacement characters, and that shown name may
// be another row's: "PC\xFF" would be shown, and deleted, as the valid "PC\uFFFD". Such a text
// is refused when read, so it is never shown and never matched.
TEST_P(BadNames, ANameThatIsNoUtf8IsRefusedNotShownAsAnotherWorkstation)
{
    QString url = db->url();
    std::function<void()> dropDatabase = [] {};
    if (onSqlite()) {
        writeLocks({QStringLiteral("cast(x'5043FF' as text)"), literal(u(u"PC\uFFFD")), literal(QStringLiteral("PC"))});
    } else {
        const QString name = QStringLiteral("logonspy_ascii_%1").arg(QCoreApplication::applicationPid());
        const auto admin = quarn::data::DataProvider::open(qEnvironmentVariable("LOGONSPY_TEST_PG_URL"));
        auto run = [admin](const QString &sql) { admin->connection()->execute(sql, host::IDatabaseConnection::Text); };
        run(QStringLiteral("drop database if exists %1 with (force)").arg(name));
        run(QStringLiteral("create database %1 encoding 'SQL_ASCII' lc_collate 'C' lc_ctype 'C' template template0").arg(name));
        dropDatabase = [run, name] { run(QStringLiteral("drop database if exists %1 with (force)").arg(name)); };
        QUrl address(db->url());
        address.setPath(u'/' + name);
        url = address.toString();
    }
    {
        quarn::data::OpenOptions create;
        create.create = true;
        const auto provider = quarn::data::DataProvider::open(url, create);
        if (!onSqlite())
            for (const char *computer : {"E'PC\\377'", "'PC\xEF\xBF\xBD'", "'PC'"})
                provider->connection()->execute(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values "
                                                               "(%1, 1, 'A01', '2009-09-22 01:27:05')")
                                                    .arg(QString::fromUtf8(computer)),
                                                host::IDatabaseConnection::Text);
        freshHost(provider->connection());
        command();
        ASSERT_EQ(host.messages.size(), 1u) << host.messageTexts().join(" | ").toStdString();
        // SQLite hands the bytes over and the data layer refuses them; PostgreSQL already refuses
        // to send them to a UTF8 client.
        const QString &text = host.messages[0].text;
        if (onSqlite()) {
            EXPECT_TRUE(text.contains(QStringLiteral("not valid UTF-8")) && text.contains(QStringLiteral("Computer"))) << text.toStdString();
        } else {
            EXPECT_TRUE(text.contains(QStringLiteral("invalid byte sequence for encoding \"UTF8\""))) << text.toStdString();
        }
        EXPECT_EQ(list()->count(), 0) << "nothing to select, so nothing to delete by a wrong name";

        // The window stays usable: clearing all needs no name.
        host.messages.clear();
        host.answers = {Yes, Ok};
        toolbar()->click(QStringLiteral("Clear"));
        EXPECT_EQ(host.messageTexts().value(2), QStringLiteral("已清空所有的登录锁。"));
        EXPECT_EQ(host.messageTexts().value(3), NoLocks);
        freshHost();
    }
    EXPECT_TRUE(tableRows(url).isEmpty());
    EXPECT_EQ(host.liveObjects(), 0);
    dropDatabase();
}

LOGONSPY_ON_EVERY_ENGINE(BadNames);
