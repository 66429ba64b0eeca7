// A login role of its own on the PostgreSQL test server, for one test. Roles belong to the whole
// server and tests run in parallel, so each gets a name no other test uses, and a random password;
// the object drops it again (after ending its sessions). With an account in a TestDatabase, made
// as quarn --add-account makes one, it logs on as a workstation or as an administrator, bound by
// the server's rules as any site's workstation is (the test database's own role owns the tables
// and is not).
//
//     TestDatabase db(Engine::PostgreSql);
//     TestRole ws(db, QStringLiteral("A01"));                           // a workstation
//     TestRole admin(db, AdministratorId, TestRole::Administrator);
//     auto provider = ws.open();                                        // a host connection as ws
//     QProcess quarn;                                                   // a host process as ws
//     quarn.setProcessEnvironment(ws.environment());
//     quarn.start(QUARN_BINARY, {"--database", ws.url(), ...});
// In-process hosts (quarn::Host) as the role: HostFixture::startHostAs() in tests/quarn/app.
#pragma once

#include "support/scopedenv.h"
#include "support/testdb.h"

#include <QProcessEnvironment>

#include <optional>

class TestRole
{
public:
    enum Rights { Workstation, Administrator, NoAccount };

    // Makes the role and, unless `rights` is NoAccount, its account in `db` mapped to `userId`.
    // Raises platform::Error when the server refuses.
    TestRole(const TestDatabase &db, const QString &userId, Rights rights = Workstation);
    ~TestRole();
    TestRole(const TestRole &) = delete;
    TestRole &operator=(const TestRole &) = delete;

    const QString &name() const { return m_name; }
    const QString &password() const { return m_password; }
    const QString &userId() const { return m_userId; }
    // The test database's address with this role as the user.
    QString url() const;
    // `base` with PGPASSWORD set to this role's password (and no password file), for a host process.
    QProcessEnvironment environment(QProcessEnvironment base = QProcessEnvironment::systemEnvironment()) const;
    // A data provider on the test database logged in as this role; its password is given as a
    // typed-in one, so the process's PGPASSWORD (the test server's own role's) is not used.
    platform::ComPtr<quarn::data::DataProvider> open() const;

    // For its lifetime libpq finds no password of its own (PGPASSWORD unset, no password file):
    // a host started meanwhile asks its password prompt, which can answer password().
    class NoPasswordInTheEnvironment
    {
    public:
        NoPasswordInTheEnvironment();

    private:
        ScopedEnv m_password;
        ScopedEnv m_file;
    };

private:
    QString m_name;
    QString m_password;
    QString m_userId;
    QString m_databaseUrl;
    // The test server's own role, on the server's main database: makes and drops the role.
    platform::ComPtr<quarn::data::DataProvider> m_server;
};
