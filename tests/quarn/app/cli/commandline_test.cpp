// The command line's texts: --help fitted to the terminal by display cells, made from the option
// table; the Chinese line each kind of failure gets; the TSV escapes.
#include "quarn/app/cli/failuremessage.h"
#include "quarn/app/cli/listingformat.h"
#include "quarn/app/cli/manualpage.h"
#include "quarn/app/cli/optiontable.h"
#include "quarn/app/cli/terminaltable.h"

#include "quarn/data/errorcodes.h"
#include "quarn/data/failuretexts.h"

#include "platform/error.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using quarn::terminal::displayWidth;
using quarn::terminal::wrap;

// The help text is generated afresh for each width, so wrapping and completeness are checked on
// the same output. The last check uses width 0, which sets no limit and gives the unwrapped form
// to compare with.
TEST(HelpText, FitsEachWidthByDisplayCellsAndListsEveryOptionOnce)
{
    for (const int width : {40, 60, 80, 132}) {
        SCOPED_TRACE(width);
        const QString help = quarn::cli::helpText(width);
        const QStringList lines = help.split(u'\n');
        for (const QString &line : lines)
            EXPECT_LE(displayWidth(line), width) << line.toStdString();
        // Each listed option starts a line of its own; Qt's own are taken but not listed.
        for (const auto &o : quarn::cli::optionTable()) {
            // A label counts only if it is the whole line, with its description wrapped below, or
            // is followed by two spaces. A bare prefix match would also count a longer option that
            // begins with the same letters.
            const QString label = QStringLiteral("  ") + o.label();
            const auto starts = std::count_if(lines.cbegin(), lines.cend(), [&](const QString &l) {
                return l == label || l.startsWith(label + QStringLiteral("  "));
            });
            EXPECT_EQ(starts, o.hidden ? 0 : 1) << o.name.toStdString();
        }
        // The embedded file's administrator is said as what it is.
        EXPECT_TRUE(help.simplified().remove(u' ').contains(QStringLiteral("管理员的标识是5B7F2C69-D1E7-4B25-8E3A-6C29F07B5D14")));
        // The spaces on both sides keep a code from matching inside other text: "  1   " is not
        // found in "  12   ".
        for (const auto &e : quarn::cli::exitCodeTable())
            EXPECT_TRUE(help.contains(QStringLiteral("  %1   ").arg(e.code)));
    }
    // Without a limit each description is one line.
    EXPECT_TRUE(quarn::cli::helpText(0).contains(QStringLiteral("--dry-run                与 --sweep 同用：只列出将删除的锁，不删除\n")));
}

// The manual page is made from the same table as --help: every listed option has its entry, with
// the same description; the paths are the ones given; the exit codes are all there.
TEST(ManualPage, HasEachOptionOfTheHelpAndTheInstalledPaths)
{
    // Made-up install locations, so a path the page took from anywhere but this argument would
    // fail the search for it below.
    const quarn::cli::InstalledPaths paths{QStringLiteral("/opt/q/bin/quarn"), QStringLiteral("/opt/q/lib/quarn/modules/VelmorLogonSpy.so"),
                                           QStringLiteral("/etc/xdg/quarn/components.json"), QStringLiteral("/opt/q/share/doc/quarn")};
    const QString page = quarn::cli::manualPage(QStringLiteral("9.8.7"), paths);
    const QStringList lines = page.split(u'\n');
    // The third field of .TH is the date. It is expected to be empty, and the version passed in
    // follows it.
    EXPECT_TRUE(lines.value(0).startsWith(QStringLiteral(".TH QUARN 1 \"\" \"quarn 9.8.7\"")));
    // Undoes two roff escapes, the zero-width break point \: and the minus \-, so that paths and
    // identifiers can be searched for as plain text. Checks of the markup itself use lines or page
    // instead.
    const QString plain = QString(page).remove(QStringLiteral("\\:")).replace(QStringLiteral("\\-"), QStringLiteral("-"));
    for (const auto &o : quarn::cli::optionTable()) {
        // An entry is ".TP", the label, then the description.
        const QString bold = QStringLiteral("\\fB%1\\fR").arg(quarn::cli::roffText(QStringLiteral("--") + o.name));
        // The closing \fR is part of the search, so an option whose name merely begins another's
        // does not match it. Lines that start with the command's own name in bold are passed over,
        // because they can mention an option without being its entry.
        const auto entry = std::find_if(lines.cbegin(), lines.cend(), [&](const QString &l) { return l.contains(bold) && !l.startsWith(QStringLiteral("\\fBquarn")); });
        // A hidden option must have no entry at all, and continue is needed because the checks
        // below dereference the iterator.
        if (o.hidden) {
            EXPECT_EQ(entry, lines.cend()) << o.name.toStdString();
            continue;
        }
        ASSERT_NE(entry, lines.cend()) << o.name.toStdString();
        EXPECT_EQ(*(entry - 1), QStringLiteral(".TP")) << o.name.toStdString();
        // The whole description must sit on one source line in escaped form. The next check looks
        // for the same text, unescaped, in the help without a width limit, which ties the two
        // outputs together.
        EXPECT_EQ(*(entry + 1), quarn::cli::roffText(o.fullDescription())) << o.name.toStdString();
        EXPECT_TRUE(quarn::cli::helpText(0).contains(o.fullDescription())) << o.name.toStdString();
    }
    // README.md is expected inside the documentation folder, so the page has to join that name to
    // the path it was given.
    for (const QString &path : {paths.binary, paths.module, paths.systemRegistry, paths.documentation + QStringLiteral("/README.md")})
        EXPECT_TRUE(plain.contains(QStringLiteral(".I ") + path)) << path.toStdString();
    // The line break after the code makes the match exact: an entry for 12 does not satisfy the
    // search for 1.
    for (const auto &e : quarn::cli::exitCodeTable())
        EXPECT_TRUE(page.contains(QStringLiteral(".TP\n.B %1\n").arg(e.code))) << e.code;
    EXPECT_TRUE(plain.contains(quarn::cli::embeddedAdministratorId()));
    // No line a roff reader would take for a request of its own.
    for (const QString &line : lines) {
        // In roff a line that begins with a dot or an apostrophe is a control line, so running
        // text that starts with one would be lost or misread. A letter must follow, as in ".TP"; a
        // line such as ". text" fails here.
        if (line.startsWith(u'.') || line.startsWith(u'\'')) {
            EXPECT_TRUE(line.size() > 1 && line[1].isLetter()) << line.toStdString();
        }
    }
    // All three escapes at once: \& shields the leading dot, "-" becomes \- and a backslash
    // becomes \e.
    EXPECT_EQ(quarn::cli::roffText(QStringLiteral(".x -y \\z")), QStringLiteral("\\&.x \\-y \\ez"));
}

// Widths are in cells, and a Chinese character takes two. "登录锁" is 6 cells, so width 7 gives the
// same lines as width 6: the odd cell cannot hold half a character.
TEST(HelpText, WrapBreaksBetweenWordsAndWideCharactersNeverBeforeClosingPunctuation)
{
    const struct
    {
        const char *name;
        // Spaces at a break are dropped. "请加上 --create 再试" at 12: "请加上" is 6 cells and a space
        // with "--create" would make 15, so the line ends there. "--create 再" is 8 + 1 + 2 = 11,
        // and "试" would make 13, so it goes to a third line.
        QString text;
        // In cells; 0 means no limit.
        int width;
        // For "删除锁，不删除" at 6, the first three characters would fill the line and leave "，" to
        // start the next. "锁" therefore moves down with it, giving lines of 4, 6 and 4 cells.
        // Empty text gives one empty line, not an empty list.
        QStringList lines;
    } cases[] = {
        {"wide characters take two cells", QStringLiteral("登录锁管理器"), 6, {QStringLiteral("登录锁"), QStringLiteral("管理器")}},
        {"odd width leaves a cell", QStringLiteral("登录锁管理器"), 7, {QStringLiteral("登录锁"), QStringLiteral("管理器")}},
        {"a word stays whole", QStringLiteral("请加上 --create 再试"), 12, {QStringLiteral("请加上"), QStringLiteral("--create 再"), QStringLiteral("试")}},
        {"closing punctuation stays with what it closes", QStringLiteral("删除锁，不删除"), 6,
         {QStringLiteral("删除"), QStringLiteral("锁，不"), QStringLiteral("删除")}},
        {"opening punctuation stays with what follows", QStringLiteral("默认（本机名）"), 6,
         {QStringLiteral("默认"), QStringLiteral("（本机"), QStringLiteral("名）")}},
        {"latin and CJK break between them", QStringLiteral("SQLite数据库"), 8, {QStringLiteral("SQLite数"), QStringLiteral("据库")}},
        {"a word wider than the line is cut", QStringLiteral("abcdefghij"), 4,
         {QStringLiteral("abcd"), QStringLiteral("efgh"), QStringLiteral("ij")}},
        {"no limit", QStringLiteral("任 意 长"), 0, {QStringLiteral("任 意 长")}},
        {"empty", QString(), 10, {QString()}},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(wrap(c.text, c.width), c.lines) << c.name;
        // Measures the result itself, so a mistake in the expected lines above cannot hide one
        // that is too wide.
        for (const QString &line : wrap(c.text, c.width)) {
            if (c.width > 0) {
                EXPECT_LE(displayWidth(line), c.width) << c.name;
            }
        }
    }
}

// One line per kind of failure, with what to do; the engine's own words after it where they help,
// and no inner object's name (the source of the error).
TEST(FailureMessage, EachFailureHasItsOwnChineseLine)
{
    // The folder is real but n.db is not created in it, so the path in the first message names a
    // file that does not exist.
    QTemporaryDir folder;
    const QString missing = folder.filePath(QStringLiteral("n.db"));
    const QString sqlite = QStringLiteral("sqlite:") + missing;
    const QString pg = QStringLiteral("postgresql://ws1@db.example:5432/quarn");
    namespace errc = quarn::data::errc;
    const struct
    {
        const char *name;
        // Several PostgreSQL cases share the code DatabaseError and differ only in the
        // description, such as SQLSTATE 57P01 against 53100. Their different first lines therefore
        // have to come from the text, while the SQLite cases are told apart by its numeric result
        // codes.
        platform::Error error;
        QString url;
        QString first;  // the first line after "WHAT："
        // False only for the missing file, whose single line already says everything.
        bool engineText; // the description's text follows
    } cases[] = {
        {"missing file", {errc::NoDatabaseFile, QStringLiteral("DataProvider(x)"), QStringLiteral("the database file does not exist")}, sqlite,
         QStringLiteral("数据库文件 %1 不存在。要新建，请加上 --create；否则请检查路径").arg(missing), false},
        {"disk full", {13, QStringLiteral("DatabaseConnection(x)"), QStringLiteral("database or disk is full")}, sqlite,
         QStringLiteral("磁盘已满，数据库无法写入。请腾出磁盘空间后再试"), true},
        {"read-only file", {8, QStringLiteral("DatabaseConnection(x)"), QStringLiteral("attempt to write a readonly database")}, sqlite,
         QStringLiteral("数据库文件是只读的，无法写入。请检查文件及其所在文件夹的写权限"), true},
        {"I/O error", {10, QStringLiteral("DatabaseConnection(x)"), QStringLiteral("disk I/O error")}, sqlite,
         QStringLiteral("读写数据库文件时出现输入输出错误。请检查磁盘或网络共享是否正常，然后再试"), true},
        {"not a database", {26, QStringLiteral("DatabaseConnection(x)"), QStringLiteral("file is not a database")}, sqlite,
         QStringLiteral("这个文件不是数据库。请检查 --database 给出的路径"), true},
        {"busy", {errc::DatabaseBusy, QStringLiteral("DatabaseConnection(x)"), quarn::data::failuretext::lockWait(5.0, QStringLiteral("database is locked"))},
         sqlite, quarn::data::failuretext::lockWait(5.0, QString()).split(u'\n').value(0), true},
        {"server gone during a statement",
         {errc::ConnectionLost, QStringLiteral("DatabaseConnection(x)"),
          quarn::data::failuretext::lostDuring(false, QStringLiteral("server closed the connection unexpectedly"))},
         pg, quarn::data::failuretext::lostDuring(false, QString()).split(u'\n').value(0), true},
        {"server not reachable",
         {errc::DatabaseError, QStringLiteral("DataProvider(x)"),
          quarn::data::failuretext::openFailed(QStringLiteral("connection to server at \"db.example\" failed: Connection refused"))},
         pg,
         quarn::data::failuretext::openFailed(QStringLiteral("connection to server at \"db.example\" failed: Connection refused"))
             .split(u'\n')
             .value(0),
         true},
        {"server shutting down", {errc::DatabaseError, QStringLiteral("DatabaseConnection(x)"), QStringLiteral("terminating connection due to administrator command (SQLSTATE 57P01)")},
         pg, QStringLiteral("数据库服务器已断开或正在停止。请确认服务器在运行，然后再试"), true},
        {"server's disk full", {errc::DatabaseError, QStringLiteral("DatabaseConnection(x)"), QStringLiteral("could not extend file: No space left on device (SQLSTATE 53100)")},
         pg, QStringLiteral("数据库服务器的磁盘已满。请服务器管理员腾出空间后再试"), true},
        {"no password", {errc::PasswordRequired, QStringLiteral("DataProvider(x)"), QStringLiteral("password required (set PGPASSWORD or ~/.pgpass)")}, pg,
         QStringLiteral("需要数据库密码。请设置环境变量 PGPASSWORD，或在 ~/.pgpass 中写入密码（文件权限 0600）"), true},
        {"anything else", {1, QStringLiteral("DatabaseConnection(x)"), QStringLiteral("no such table: LogonInfo")}, sqlite,
         QStringLiteral("数据库报告了错误（见下行）。请按其说明处理，或告知数据库管理员"), true},
    };
    for (const auto &c : cases) {
        const QStringList lines = quarn::cli::failureLines(QStringLiteral("无法读取登录锁"), c.error, c.url);
        // The checks below index lines[0], so an empty answer must end the test here.
        ASSERT_FALSE(lines.isEmpty()) << c.name;
        EXPECT_EQ(lines[0], QStringLiteral("无法读取登录锁：") + c.first) << c.name;
        const QString all = lines.join(u'\n');
        // The source, such as "DatabaseConnection(x)", is looked for in all the lines together,
        // not just the first.
        EXPECT_FALSE(all.contains(c.error.source())) << c.name << ": " << all.toStdString();
        // Descriptions made by the failuretext helpers can have several lines. The first is
        // compared as the message's own sentence, and the last is taken as the engine's words.
        if (c.engineText) {
            // The engine's own words stay, on a line of their own, and so does the address.
            const QString engine = c.error.description().split(u'\n').constLast();
            // The engine's words may be indented by two spaces on a later line or be part of the
            // first one, and either passes.
            EXPECT_TRUE(lines.mid(1).contains(QStringLiteral("  ") + engine.trimmed()) || lines[0].contains(engine)) << c.name
                << ": " << all.toStdString();
            // section() keeps what stands before the first colon, so the text looked for is
            // "sqlite" or "postgresql".
            EXPECT_TRUE(all.contains(c.url.section(u':', 0, 0))) << c.name;
        } else {
            // Here the engine's text would add nothing, so no second line may follow.
            EXPECT_EQ(lines.size(), 1) << c.name << ": " << all.toStdString();
        }
    }
}

TEST(ListingFormat, TsvEscapesKeepEachRecordOnOneLineAndComeBackUnchanged)
{
    // The backslash cases matter as much as the tabs: a literal "\t" typed as two characters must
    // not come back as a tab, which works only if the backslash is escaped too.
    const QString cases[] = {QStringLiteral("plain"), QStringLiteral("a\tb"), QStringLiteral("two\nlines"), QStringLiteral("cr\r"),
                             QStringLiteral("back\\slash"), QStringLiteral("literal \\t stays"), QStringLiteral("登录锁\t\\n"),
                             QString(), QStringLiteral("\\")};
    for (const QString &text : cases) {
        const QString field = quarn::cli::tsvField(text);
        // These three characters would split a record or a field for a reader that cuts the text
        // at line breaks and tabs.
        EXPECT_FALSE(field.contains(u'\t') || field.contains(u'\n') || field.contains(u'\r')) << field.toStdString();
        EXPECT_EQ(quarn::cli::tsvUnescape(field), text) << field.toStdString();
    }
    EXPECT_EQ(quarn::cli::tsvField(QStringLiteral("a\tb\\c\nd")), QStringLiteral("a\\tb\\\\c\\nd"));
}

} // namespace
