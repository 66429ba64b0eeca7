// Hosts' tests of what a shared PostgreSQL server lets each role do: on PostgreSQL only (skipped
// without a server), with the two workstations' roles every such test starts from.
#pragma once

#include "hostfixture.h"

// ws1 (user A01) and ws2 (A02) hold workstation rights; a suite adds the roles its cases need
// (the administrator's, a look-alike) with addRole() in its own SetUp, after this one.
class PgRolesFixture : public HostFixture
{
protected:
    quarn::data::Engine engine() const override { return quarn::data::Engine::PostgreSql; }

    void SetUp() override
    {
        HostFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ws1 = &addRole(QStringLiteral("A01"), TestRole::Workstation);
        ws2 = &addRole(QStringLiteral("A02"), TestRole::Workstation);
    }

    // A role of the test's own, dropped after the test.
    const TestRole &addRole(const QString &userId, TestRole::Rights rights)
    {
        roles.push_back(std::make_unique<TestRole>(*db, userId, rights));
        return *roles.back();
    }

    const TestRole *ws1 = nullptr;
    const TestRole *ws2 = nullptr;
    const TestRole *administrator = nullptr; // when the suite makes one
};
