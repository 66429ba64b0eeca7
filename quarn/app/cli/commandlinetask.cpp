#include "quarn/app/cli/commandlinetask.h"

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

int registration(const HostOptions &options)
{
    auto &registry = platform::ComponentRegistry::instance();
    const bool registering = !options.registerLibrary.isEmpty();
    const QString library = registering ? options.registerLibrary : options.unregisterLibrary;
    try {
        if (registering)
            registry.registerServer(library);
        else
            registry.unregisterServer(library);
    } catch (const platform::Error &e) {
        printError(registering ? QStringLiteral("注册失败") : QStringLiteral("注销失败"), e);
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

// Lines to standard output as UTF-8, whatever the locale.
void print(const QStringList &lines)
{
    const QByteArray text = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
}

int printJournal(const HostOptions &options)
{
    const QString url = databaseUrl(options);
    try {
        const auto provider = data::DataProvider::open(url);
        const auto entries = journalreport::read(*provider->sqlConnection(), options.journalSince);
        QStringList lines = journalreport::format(entries, journalreport::outputWidth());
        if (entries.isEmpty())
            lines.append(QStringLiteral("（没有记录）"));
        print(lines);
    } catch (const platform::Error &e) {
        printError(QStringLiteral("无法读取日志"), e);
        return 1;
    }
    return 0;
}

// --add-account / --remove-account: the owner of the host's tables keeps the accounts. With
// --create the tables and rules are made (or brought up to date) first.
int manageAccounts(const HostOptions &options)
{
    const QString url = databaseUrl(options);
    const bool adding = !options.addAccount.isEmpty();
    try {
        if (data::DatabaseAddress::parse(url).engine != data::Engine::PostgreSql) {
            std::fprintf(stderr, "quarn: 账户只用于 PostgreSQL 数据库；SQLite 数据库文件没有用户，能写这个文件的人可以做任何事\n");
            return 2;
        }
        data::OpenOptions open;
        open.create = options.create;
        const auto provider = data::DataProvider::open(url, open);
        auto &connection = *provider->sqlConnection();
        if (adding) {
            data::accounts::add(connection, {options.addAccount, options.userId, options.administrator});
            std::printf("quarn: 已为数据库角色 %s 建立账户，用户标识 %s%s\n", qPrintable(options.addAccount),
                        qPrintable(options.userId), options.administrator ? "（管理员）" : "");
        } else if (data::accounts::remove(connection, options.removeAccount)) {
            std::printf("quarn: 已删除数据库角色 %s 的账户\n", qPrintable(options.removeAccount));
        } else {
            std::fprintf(stderr, "quarn: 数据库角色 %s 没有账户\n", qPrintable(options.removeAccount));
            return 1;
        }
    } catch (const platform::Error &e) {
        printError(adding ? QStringLiteral("无法建立账户") : QStringLiteral("无法删除账户"), e);
        return 1;
    }
    return 0;
}

int printLocks(const HostOptions &options)
{
    const QString url = databaseUrl(options);
    try {
        const auto provider = data::DataProvider::open(url);
        const auto locks = locktable::read(*provider->sqlConnection());
        QStringList lines = locktable::format(locks, journalreport::outputWidth());
        if (locks.isEmpty())
            lines.append(QStringLiteral("（没有登录锁）"));
        print(lines);
    } catch (const platform::Error &e) {
        printError(QStringLiteral("无法读取登录锁"), e);
        return 1;
    }
    return 0;
}

// Exit code 1 also when the server refused to remove some of the dead locks.
int sweepLocks(const HostOptions &options)
{
    const QString url = databaseUrl(options);
    try {
        const auto provider = data::DataProvider::open(url);
        // Journalled as whoever the server says this is (on SQLite, --user).
        const QString userId = identity::userIdFor(*provider->sqlConnection(), options.userId, provider->displayUrl());
        const data::JournalContext who{userId, options.computer, QStringLiteral("quarn --sweep")};
        const auto report = locktable::sweep(provider->sqlConnection(), who, options.dryRun);
        print(locktable::formatSweep(report, journalreport::outputWidth()));
        return report.refused.isEmpty() ? 0 : 1;
    } catch (const platform::Error &e) {
        printError(QStringLiteral("无法清除垃圾锁"), e);
        return 1;
    }
}

} // namespace

void printError(const QString &what, const platform::Error &e)
{
    std::fprintf(stderr, "quarn: %s: %s (%s)\n", qPrintable(what), qPrintable(e.description()), qPrintable(e.source()));
}

int runCommandLineTask(const HostOptions &options)
{
    if (options.registrationOnly())
        return registration(options);
    if (options.journal)
        return printJournal(options);
    if (options.accountsOnly())
        return manageAccounts(options);
    if (options.locks)
        return printLocks(options);
    if (options.sweep)
        return sweepLocks(options);
    std::fprintf(stderr, "quarn: internal error: no command-line task for these options\n");
    return 1;
}

} // namespace quarn
