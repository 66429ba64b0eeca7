// Opening SQLite files: what exists, what is created, what is refused, and a locked file.
#include "quarn/data/dataprovider.h"
#include "quarn/data/errorcodes.h"
#include "quarn/data/filesystemkind.h"

#include "platform/error.h"

#include "support/sqliteholder.h"

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using quarn::data::DataProvider;
using quarn::data::OpenOptions;

namespace {
constexpr auto Text = host::IDatabaseConnection::Text;

OpenOptions creating()
{
    OpenOptions o;
    o.create = true;
    return o;
}

platform::Error openError(const QString &url, const OpenOptions &options = {})
{
    try {
        DataProvider::open(url, options);
    } catch (const platform::Error &e) {
        return e;
    }
    return platform::Error(0, {}, QStringLiteral("(opened)"));
}

QStringList tables(DataProvider &provider)
{
    const auto rs = provider.connection()->execute(
        QStringLiteral("select name from sqlite_master where type='table' order by name"), Text);
    QStringList names;
    for (; !rs->eof(); rs->moveNext())
        names.append(rs->field(0).toText());
    return names;
}

class SqliteOpen : public ::testing::Test
{
protected:
    QString file(const char *name) const { return dir.filePath(QString::fromLatin1(name)); }
    void write(const QString &path, const QByteArray &bytes) const
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QTemporaryDir dir;
};
} // namespace

TEST_F(SqliteOpen, MissingFileIsAnErrorAndStaysMissing)
{
    const QString path = file("missing.db");
    const auto e = openError(QStringLiteral("sqlite:") + path);
    EXPECT_EQ(e.number(), quarn::data::errc::NoDatabaseFile);
    EXPECT_EQ(e.source(), QStringLiteral("DataProvider(sqlite:%1)").arg(path));
    EXPECT_TRUE(e.description().contains(QStringLiteral("does not exist"))) << e.what();
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(SqliteOpen, CreateMakesTheHostTables)
{
    const QString path = file("new.db");
    const auto provider = DataProvider::open(QStringLiteral("sqlite:") + path, creating());
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_EQ(tables(*provider), (QStringList{QStringLiteral("AuditProject"), QStringLiteral("ChangeJournal"),
                                              QStringLiteral("ChangeJournalLock"), QStringLiteral("LogonInfo"), QStringLiteral("Operator"),
                                              QStringLiteral("edustudents")}));
    // Reopening without create keeps what is there.
    provider->connection()->execute(QStringLiteral("insert into LogonInfo(Computer) values ('PC1')"), Text);
    const auto again = DataProvider::open(QStringLiteral("sqlite:") + path);
    const auto rs = again->connection()->execute(QStringLiteral("select Computer from LogonInfo"), Text);
    ASSERT_FALSE(rs->eof());
    EXPECT_EQ(rs->field(0), platform::Variant(QStringLiteral("PC1")));
}

TEST_F(SqliteOpen, NewFileIsReadableAndWritableByItsOwnerOnly)
{
    const auto mode = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
    };
    const QString fresh = file("fresh.db");
    DataProvider::open(QStringLiteral("sqlite:") + fresh, creating());
    EXPECT_EQ(mode(fresh), 0600);

    // A file that is there already (empty, so the tables are made in it) keeps the mode it has.
    const QString existing = file("existing.db");
    write(existing, {});
    ASSERT_EQ(::chmod(QFile::encodeName(existing).constData(), 0644), 0);
    const auto provider = DataProvider::open(QStringLiteral("sqlite:") + existing, creating());
    EXPECT_EQ(tables(*provider).size(), 6);
    EXPECT_EQ(mode(existing), 0644);
}

TEST_F(SqliteOpen, RelativePathIsTakenFromTheWorkingFolder)
{
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    const auto provider = DataProvider::open(QStringLiteral("sqlite:rel.db"), creating());
    QDir::setCurrent(before);
    EXPECT_TRUE(QFile::exists(file("rel.db")));
    EXPECT_EQ(provider->displayUrl(), QStringLiteral("sqlite:") + file("rel.db"));
}

TEST_F(SqliteOpen, ZeroLengthFileIsRefusedUnlessCreating)
{
    const QString path = file("empty.db");
    write(path, {});
    const auto e = openError(QStringLiteral("sqlite:") + path);
    EXPECT_EQ(e.number(), quarn::data::errc::NoDatabaseFile);
    EXPECT_TRUE(e.description().contains(QStringLiteral("is empty"))) << e.what();

    const auto provider = DataProvider::open(QStringLiteral("sqlite:") + path, creating());
    EXPECT_EQ(tables(*provider).size(), 6);
}

TEST_F(SqliteOpen, FileThatIsNoDatabaseIsRefusedWithTheEngineCode)
{
    const QString path = file("notes.db");
    write(path, QByteArray("these are not the pages of a database\n").repeated(200));
    const auto e = openError(QStringLiteral("sqlite:") + path, creating());
    EXPECT_EQ(e.number(), 26) << e.what(); // SQLITE_NOTADB
    EXPECT_TRUE(e.description().contains(QStringLiteral("file is not a database"))) << e.what();
    EXPECT_TRUE(e.source().contains(path));
}

TEST_F(SqliteOpen, DamagedCatalogueIsRefused)
{
    const QString path = file("damaged.db");
    DataProvider::open(QStringLiteral("sqlite:") + path, creating());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    ASSERT_GT(bytes.size(), 200);
    // Keep the 100-byte header, overwrite the catalogue page's content.
    for (qsizetype i = 100; i < qMin<qsizetype>(bytes.size(), 4096); ++i)
        bytes[i] = char(0xA5);
    f.seek(0);
    f.write(bytes);
    f.close();
    const auto e = openError(QStringLiteral("sqlite:") + path);
    EXPECT_TRUE(e.number() == 11 || e.number() == 26) << e.what(); // SQLITE_CORRUPT or SQLITE_NOTADB
    EXPECT_TRUE(e.description().startsWith(QStringLiteral("could not read the database: "))) << e.what();
}

TEST_F(SqliteOpen, FolderIsRefused)
{
    const auto e = openError(QStringLiteral("sqlite:") + dir.path(), creating());
    EXPECT_TRUE(e.description().contains(QStringLiteral("是一个文件夹，不是数据库文件"))) << e.what();
}

TEST_F(SqliteOpen, CreateInAMissingFolderFailsClearly)
{
    const auto e = openError(QStringLiteral("sqlite:") + file("no/such/folder/x.db"), creating());
    EXPECT_NE(e.number(), 0);
    EXPECT_TRUE(e.description().startsWith(QStringLiteral("could not open the database: "))) << e.what();
    EXPECT_GT(e.description().size(), int(sizeof("could not open the database: "))) << e.what();
}

TEST_F(SqliteOpen, ReadOnlyFileReadsButRefusesWrites)
{
    if (geteuid() == 0)
        GTEST_SKIP() << "running as root, which ignores file modes: a read-only file is writable here";
    const QString path = file("ro.db");
    DataProvider::open(QStringLiteral("sqlite:") + path, creating());
    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    const auto provider = DataProvider::open(QStringLiteral("sqlite:") + path);
    EXPECT_TRUE(provider->connection()->execute(QStringLiteral("select * from LogonInfo"), Text)->eof());
    try {
        provider->connection()->execute(QStringLiteral("insert into LogonInfo(Computer) values ('x')"), Text);
        ADD_FAILURE() << "wrote to a read-only file";
    } catch (const platform::Error &e) {
        EXPECT_EQ(e.number(), 8) << e.what(); // SQLITE_READONLY
    }
}

// Another program holds the write lock. A write waits the busy time and fails as "database is
// locked" in either journal mode; a read does so only with a rollback journal. In the WAL mode of
// a file the host made, readers go on while another connection writes.
TEST_F(SqliteOpen, LockedDatabaseFailsAfterTheBusyTimeout)
{
    for (const bool wal : {true, false}) {
        SCOPED_TRACE(wal ? "WAL" : "rollback journal");
        const QString path = file(wal ? "locked-wal.db" : "locked.db");
        OpenOptions options = creating();
        options.connection.busyTimeoutMs = 300;
        const auto provider = DataProvider::open(QStringLiteral("sqlite:") + path, options);
        if (!wal)
            provider->connection()->execute(QStringLiteral("pragma journal_mode=delete"), Text);
        EXPECT_EQ(provider->connection()->execute(QStringLiteral("pragma journal_mode"), Text)->field(0).toText(),
                  wal ? QStringLiteral("wal") : QStringLiteral("delete"));

        SqliteHolder other(path, QStringLiteral("begin exclusive"));
        ASSERT_TRUE(other.holds()) << other.error().toStdString();
        const auto waitsAndFails = [&](const QString &sql) {
            QElapsedTimer timer;
            timer.start();
            try {
                provider->connection()->execute(sql, Text);
                ADD_FAILURE() << "ran through an exclusive lock: " << sql.toStdString();
            } catch (const platform::Error &e) {
                EXPECT_EQ(e.number(), 5) << e.what(); // SQLITE_BUSY
                // What happened and how long it waited, then the engine's text.
                EXPECT_TRUE(QRegularExpression(QStringLiteral("^数据库忙：等待其他连接释放锁 0\\.[2-9] 秒后放弃，未作任何更改。\ndatabase is locked$"))
                                .match(e.description())
                                .hasMatch())
                    << e.what();
            }
            EXPECT_GE(timer.elapsed(), 250) << sql.toStdString();
            EXPECT_LT(timer.elapsed(), 3000) << sql.toStdString();
        };
        if (wal)
            EXPECT_TRUE(provider->connection()->execute(QStringLiteral("select * from LogonInfo"), Text)->eof());
        else
            waitsAndFails(QStringLiteral("select * from LogonInfo"));
        waitsAndFails(QStringLiteral("insert into Operator values ('A01', 'n', 'c')"));
        other.release();
        // Once the lock is gone the same connection works again.
        EXPECT_TRUE(provider->connection()->execute(QStringLiteral("select * from LogonInfo"), Text)->eof());
        provider->connection()->execute(QStringLiteral("insert into Operator values ('A01', 'n', 'c')"), Text);
    }
}

TEST_F(SqliteOpen, EachProviderHasItsOwnConnection)
{
    const QString url = QStringLiteral("sqlite:") + file("two.db");
    const auto first = DataProvider::open(url, creating());
    const auto second = DataProvider::open(url);
    EXPECT_NE(first->connection().get(), second->connection().get());
    EXPECT_EQ(first->connection().get(), first->connection().get());
    first->connection()->execute(QStringLiteral("insert into Operator values ('A01','n','c')"), Text);
    EXPECT_FALSE(second->connection()->execute(QStringLiteral("select * from Operator"), Text)->eof());
}

// The kind of file system comes from statfs on the database's folder, not from the mount table,
// which a chroot or container may lack the root's entry in.
TEST(FileSystemKind, MagicNumbersAndRealFolders)
{
    using quarn::data::FileSystemKind;
    using quarn::data::kindOfMagic;
    const struct {
        std::uint32_t magic;
        FileSystemKind kind;
    } cases[] = {
        {0xEF53u, FileSystemKind::Local},      {0x58465342u, FileSystemKind::Local},   {0x9123683Eu, FileSystemKind::Local},
        {0x01021994u, FileSystemKind::Local},  {0x794C7630u, FileSystemKind::Local},   {0x6969u, FileSystemKind::Shared},
        {0xFF534D42u, FileSystemKind::Shared}, {0xFE534D42u, FileSystemKind::Shared},  {0x65735546u, FileSystemKind::Shared},
        {0x01021997u, FileSystemKind::Shared}, {0x00C36400u, FileSystemKind::Shared},  {0x9FA0u, FileSystemKind::Unknown},
        {0x12345678u, FileSystemKind::Unknown}, {0u, FileSystemKind::Unknown},
    };
    for (const auto &c : cases)
        EXPECT_EQ(kindOfMagic(c.magic), c.kind) << std::hex << c.magic;

    // A file that is not there yet is judged by its folder; the folder's own answer is the same.
    const QTemporaryDir dir;
    const auto folder = quarn::data::fileSystemOf(dir.path());
    const auto missing = quarn::data::fileSystemOf(dir.filePath(QStringLiteral("not-yet.db")));
    EXPECT_EQ(missing.magic, folder.magic);
    EXPECT_EQ(missing.id, folder.id);
    EXPECT_NE(folder.magic, 0u) << "statfs failed on " << qPrintable(dir.path());
    if (folder.kind == FileSystemKind::Local) {
        EXPECT_TRUE(folder.id.startsWith(QStringLiteral("fs:"))) << qPrintable(folder.id);
        EXPECT_FALSE(DataProvider::onNetworkFileSystem(dir.filePath(QStringLiteral("x.db"))));
    }
    // /proc is none of the disk file systems: a database there would not be given WAL, nor an id.
    const auto proc = quarn::data::fileSystemOf(QStringLiteral("/proc/self"));
    EXPECT_EQ(proc.kind, FileSystemKind::Unknown);
    EXPECT_TRUE(proc.id.isEmpty());
    EXPECT_TRUE(DataProvider::onNetworkFileSystem(QStringLiteral("/proc/self/x.db")));
    // statfs that fails (no such folder) tells nothing.
    EXPECT_EQ(quarn::data::fileSystemOf(QStringLiteral("/no/such/folder/x.db")).kind, FileSystemKind::Unknown);
}
