// The command line's tasks: registration, the journal, accounts, the lock listing and the sweep.
#include "quarn/app/cli/commandlinetask.h"

#include "quarn/app/cli/failuremessage.h"
#include "quarn/app/cli/listingformat.h"
#include "quarn/app/host/host.h"
#include "quarn/app/host/hostidentity.h"
#include "quarn/app/cli/journalreport.h"
#include "quarn/app/locks/locktable.h"

#include "quarn/data/accounts.h"
#include "quarn/data/dataprovider.h"

#include "platform/com/registry.h"
#include "platform/error.h"

#include <cstdio>

namespace quarn {

namespace {

// Carries out one command-line task and turns its outcome into the process's exit code.
// runCommandLineTask() picks the function by the task. The database tasks take their address from
// databaseUrl(), open a provider of their own and use its connection; registration() works on the
// shared component registry instead. Each of them catches platform::Error itself, writes a message
// to standard error and returns 1. The journal and lock listings meet in printListing(), which
// puts them on standard output in the chosen format.
int registration(const CommandLine &run)
{
    auto &registry = platform::ComponentRegistry::instance();
    const bool registering = run.task == Task::Register;
    const QString &library = run.library;
    try {
        if (registering)
            registry.registerServer(library);
        else
            registry.unregisterServer(library);
    } catch (const platform::Error &e) {
        const QString what = registering ? QStringLiteral("无法注册组件库 %1").arg(library) : QStringLiteral("无法注销组件库 %1").arg(library);
        // Both texts go in with a single arg() call: with chained calls, a "%2" inside the
        // library's path would be taken for the next placeholder.
        const QByteArray text =
            QStringLiteral("quarn: %1：请确认路径正确、文件可读，且是为本机构建的组件库\n  %2\n").arg(what, e.description()).toUtf8();
        std::fwrite(text.constData(), 1, std::size_t(text.size()), stderr);
        return 1;
    }
    std::printf("quarn: %s %s (%s)\n", registering ? "已注册" : "已注销", qPrintable(library), qPrintable(registry.registryPath()));
    return 0;
}

// The database the task works on: the one named, else the embedded one.
QString databaseUrl(const HostOptions &options)
{
    return options.databaseUrl.isEmpty() ? Host::embeddedDatabaseUrl() : options.databaseUrl;
}

// Text to standard output as UTF-8, whatever the locale.
void write(const QByteArray &text) { std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout); }
// Ends the last line too, so an empty list still prints one newline. JSON goes through write()
// directly and gets no newline added.
void print(const QStringList &lines) { write((lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8()); }

// A listing in the format asked for; `table` fits it to the terminal, `empty` says there is nothing.
void printListing(ListingFormat format, const QStringList &keys, const QList<QStringList> &records, const QStringList &table,
                  const QString &empty)
{
    switch (format) {
    // Tab-separated and JSON output return from the switch, so the sentence for an empty result
    // never gets among data that a program reads.
    case ListingFormat::Tsv: print(cli::tsvLines(keys, records)); return;
    case ListingFormat::Json: write(cli::jsonArray(keys, records)); return;
    case ListingFormat::Table: break;
    }
    // The sentence follows whatever lines the table has without records, such as its heading.
    print(records.isEmpty() ? table + QStringList{empty} : table);
}

int printJournal(const CommandLine &run)
{
    // Worked out before the try block because the catch branch names the database in its message.
    const QString url = databaseUrl(run.host);
    try {
        // Opened with the default options: --create is not passed on by the listings or the sweep,
        // only by manageAccounts().
        const auto provider = data::DataProvider::open(url);
        const auto entries = journalreport::read(*provider->sqlConnection(), run.journalSince);
        // The table is laid out only when it will be shown; the other formats get an empty list
        // and the terminal's width is not asked for. The records are built in every case, as
        // printListing() also uses them to tell whether there is anything.
        printListing(run.format, journalreport::recordKeys(), journalreport::records(entries),
                     run.format == ListingFormat::Table ? journalreport::format(entries, journalreport::outputWidth()) : QStringList(),
                     QStringLiteral("（没有记录）"));
    } catch (const platform::Error &e) {
        cli::printFailure(QStringLiteral("无法读取日志"), e, url);
        return 1;
    }
    return 0;
}

// --add-account / --remove-account: the owner of the host's tables keeps the accounts. With
// --create the tables and rules are made (or brought up to date) first.
int manageAccounts(const CommandLine &run)
{
    const QString url = databaseUrl(run.host);
    // The dispatcher sends only AddAccount and RemoveAccount here, so false means removal.
    const bool adding = run.task == Task::AddAccount;
    try {
        // Decided from the address alone, before anything is opened, so --create cannot make an
        // SQLite file on the way to this refusal. It stands inside the try block because parse()
        // may raise on a malformed address.
        if (data::DatabaseAddress::parse(url).engine != data::Engine::PostgreSql) {
            std::fprintf(stderr, "quarn: 账户只用于 PostgreSQL 数据库：SQLite 数据库文件没有用户，能写这个文件的人可以做任何事。"
                                 "请用 --database 给出 PostgreSQL 数据库的地址\n");
            return 2;
        }
        data::OpenOptions open;
        open.create = run.host.create;
        const auto provider = data::DataProvider::open(url, open);
        auto &connection = *provider->sqlConnection();
        if (adding) {
            // The role is the database's name for the user, the user id the host's; removal needs
            // the role alone.
            data::accounts::add(connection, {run.role, run.host.userId, run.administrator});
            std::printf("quarn: 已为数据库角色 %s 建立账户，用户标识 %s%s\n", qPrintable(run.role), qPrintable(run.host.userId),
                        run.administrator ? "（管理员）" : "");
        } else if (data::accounts::remove(connection, run.role)) {
            std::printf("quarn: 已删除数据库角色 %s 的账户\n", qPrintable(run.role));
        } else {
            // No account to remove counts as a failure, so a script sees exit code 1 although no
            // error was raised.
            std::fprintf(stderr, "quarn: 数据库角色 %s 没有账户，没有可删除的\n", qPrintable(run.role));
            return 1;
        }
    } catch (const platform::Error &e) {
        cli::printFailure(adding ? QStringLiteral("无法建立账户") : QStringLiteral("无法删除账户"), e, url);
        return 1;
    }
    return 0;
}

int printLocks(const CommandLine &run)
{
    const QString url = databaseUrl(run.host);
    try {
        const auto provider = data::DataProvider::open(url);
        auto locks = locktable::read(*provider->sqlConnection());
        // The state is a verdict held in each lock that was read, so the filter works on the list
        // and not in the query. Without the option all locks stay.
        if (run.state)
            locks.removeIf([&](const locktable::Lock &l) { return l.verdict.state != *run.state; });
        // With a filter the empty sentence names the state, so that it does not claim there are no
        // locks at all.
        printListing(run.format, locktable::recordKeys(), locktable::records(locks),
                     run.format == ListingFormat::Table ? locktable::format(locks, journalreport::outputWidth()) : QStringList(),
                     run.state ? QStringLiteral("（没有状态为%1的登录锁）").arg(liveness::stateText(*run.state))
                               : QStringLiteral("（没有登录锁）"));
    } catch (const platform::Error &e) {
        cli::printFailure(QStringLiteral("无法读取登录锁"), e, url);
        return 1;
    }
    return 0;
}

// Exit code 1 also when the server refused to remove some of the dead locks.
int sweepLocks(const CommandLine &run)
{
    const HostOptions &options = run.host;
    const QString url = databaseUrl(options);
    try {
        const auto provider = data::DataProvider::open(url);
        // Journalled as whoever the server says this is (on SQLite, --user).
        const QString userId = identity::userIdFor(*provider->sqlConnection(), options.userId, provider->displayUrl());
        // The third text is what marks the run in the journal as started from this command.
        const data::JournalContext who{userId, options.computer, QStringLiteral("quarn --sweep")};
        // Takes the connection pointer itself, where the listings pass a reference. The user id is
        // settled before this call, so a failure there ends the task before any lock is touched.
        const auto report = locktable::sweep(provider->sqlConnection(), who, run.dryRun);
        print(locktable::formatSweep(report, journalreport::outputWidth()));
        return report.refused.isEmpty() ? 0 : 1;
    } catch (const platform::Error &e) {
        cli::printFailure(QStringLiteral("无法清除垃圾锁"), e, url);
        return 1;
    }
}

} // namespace

// The switch has no default, so a compiler that warns about unhandled enumerators points out a new
// Task. Tasks that break out of it reach the internal error below.
int runCommandLineTask(const CommandLine &run)
{
    switch (run.task) {
    case Task::Register:
    case Task::Unregister: return registration(run);
    case Task::Journal: return printJournal(run);
    case Task::AddAccount:
    case Task::RemoveAccount: return manageAccounts(run);
    case Task::Locks: return printLocks(run);
    case Task::Sweep: return sweepLocks(run);
    case Task::Window:
    case Task::Help:
    case Task::Version: break;
    }
    // main() answers these itself; reaching here is a fault of this program.
    std::fprintf(stderr, "quarn: 内部错误：这件事不在命令行上做。请报告这个问题\n");
    return 1;
}

} // namespace quarn
