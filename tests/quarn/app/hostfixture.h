// Hosts for the host's tests: in the test's own process or as a separate `quarn`, on a fresh
// database, with the module registered.
#pragma once

#include "support/testdb.h"
#include "support/testrole.h"

#include "quarn/app/host/host.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace platform {
class Form;
class ListView;
} // namespace platform

// Hosts on a fresh database (SQLite unless a test picks its engine): in the test's own process
// (quarn::Host) or as separate quarn processes, all reading one temporary component registry into
// which quarn --register put the module. On an engine that is not available the test is skipped.
// On PostgreSQL the server decides who is logged on: a host "of user X" logs in as a role of its
// own whose account maps it to X (see roleFor()), and passes X as --user, which the server's
// word must match.
class HostFixture : public ::testing::Test
{
public:
    static const QString AdministratorId;
    struct ProcessRun
    {
        int exitCode = -1; // -1 also when it crashed
        QProcess::ExitStatus status = QProcess::CrashExit;
        QString out, err;
    };
    // Runs quarn to its end (a minute at most) with exactly `environment`.
    static ProcessRun runQuarn(const QStringList &arguments, const QProcessEnvironment &environment);
    // Runs quarn offscreen to its end on this process's environment with `changes` made to it
    // (an empty value removes a variable).
    static ProcessRun runQuarn(const QStringList &arguments, const QList<std::pair<QString, QString>> &changes = {});
    // Runs quarn offscreen to its end as `role` (PGPASSWORD its password, no password file).
    static ProcessRun runQuarnAs(const TestRole &role, const QStringList &arguments);

protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The engine of the test database.
    virtual quarn::data::Engine engine() const { return quarn::data::Engine::Sqlite; }

    static QString registryPath();

    // What startHost() starts a host with.
    quarn::HostOptions hostOptions(const QString &user, const QString &computer, int project = 1);
    // PostgreSQL: the role whose account maps it to `user` (an administrator's for
    // AdministratorId), made on first use and dropped after the test.
    const TestRole &roleFor(const QString &user);
    // An in-process host logged in as `role`: its password comes from the host's password prompt,
    // as a typed-in one, and is kept for reconnects. `user` is its --user (empty: none).
    quarn::Host &startHostAs(const TestRole &role, const QString &computer, const QString &user = {}, int project = 1,
                             bool demo = false);
    // A host in this process, started; shut down by TearDown unless the test did it.
    quarn::Host &startHost(const QString &user, const QString &computer, int project = 1, bool demo = false);

    // A quarn process on the test database; waits until its logon lock is in LogonInfo.
    std::unique_ptr<QProcess> startProcess(const QString &user, const QString &computer, int project = 1);
    // The same, logged in as `role` (PGPASSWORD its password); `user` is its --user (empty: none).
    std::unique_ptr<QProcess> startProcessAs(const TestRole &role, const QString &user, const QString &computer,
                                             int project = 1);
    static QStringList processArguments(const QString &url, const QString &user, const QString &computer, int project);

    // Computer, ProjID, UserID, LoginTime of every lock, ordered by Computer.
    QList<QStringList> locks() const;
    int count(const QString &table) const;
    // The Computer of every lock, ordered, read on a connection opened just for it.
    QStringList lockedComputersOnAFreshConnection() const;

    // The manager window the host adopted, if any.
    platform::Form *managerWindow(quarn::Host &host) const;
    platform::ListView *managerList(quarn::Host &host) const;
    int childWindows(quarn::Host &host) const;

    std::unique_ptr<TestDatabase> db;
    // Dropped after the hosts have gone (members go in reverse order).
    std::vector<std::unique_ptr<TestRole>> roles;
    std::vector<std::unique_ptr<quarn::Host>> hosts;

private:
    static QTemporaryDir *s_registryDir;
};
