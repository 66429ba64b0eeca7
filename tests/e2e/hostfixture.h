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

// Hosts on a fresh SQLite file: in the test's own process (quarn::Host) or as separate quarn
// processes, all reading one temporary component registry into which quarn --register put the
// module.
class HostFixture : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    static const QString AdministratorId;
    static QString registryPath();

    // A host in this process, started; shut down by TearDown unless the test did it.
    quarn::Host &startHost(const QString &user, const QString &computer, int project = 1, bool demo = false);

    // A quarn process on the test database; waits until its logon lock is in LogonInfo.
    std::unique_ptr<QProcess> startProcess(const QString &user, const QString &computer, int project = 1);
    static QStringList processArguments(const QString &url, const QString &user, const QString &computer, int project);

    // Computer, ProjID, UserID, LoginTime of every lock, ordered by Computer.
    QList<QStringList> locks() const;
    int count(const QString &table) const;

    // The manager window the host adopted, if any.
    platform::Form *managerWindow(quarn::Host &host) const;
    platform::ListView *managerList(quarn::Host &host) const;
    int childWindows(quarn::Host &host) const;

    std::unique_ptr<TestDatabase> db;
    std::vector<std::unique_ptr<quarn::Host>> hosts;

private:
    static QTemporaryDir *s_registryDir;
};
