#pragma once

#include "support/testdb.h"

#include "quarn/app/host.h"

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
class HostFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // The engine of the test database.
    virtual quarn::data::Engine engine() const { return quarn::data::Engine::Sqlite; }

    static const QString AdministratorId;
    static QString registryPath();

    // What startHost() starts a host with.
    quarn::HostOptions hostOptions(const QString &user, const QString &computer, int project = 1) const;
    // A host in this process, started; shut down by TearDown unless the test did it.
    quarn::Host &startHost(const QString &user, const QString &computer, int project = 1, bool demo = false);

    // A quarn process on the test database; waits until its logon lock is in LogonInfo.
    std::unique_ptr<QProcess> startProcess(const QString &user, const QString &computer, int project = 1);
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
    std::vector<std::unique_ptr<quarn::Host>> hosts;

private:
    static QTemporaryDir *s_registryDir;
};
