// Suites that start quarn processes beating once a second, so that a stale lock shows within
// seconds, on the engine each case names; every process a case kept is ended with it.
#pragma once

#include "hostfixture.h"

#include <QProcess>

#include <csignal>
#include <memory>
#include <vector>

class BeatingHostsFixture : public HostFixture, public ::testing::WithParamInterface<quarn::data::Engine>
{
protected:
    static constexpr int HeartbeatSeconds = 1;

    static void SetUpTestSuite()
    {
        HostFixture::SetUpTestSuite();
        qputenv("QUARN_HEARTBEAT_SECONDS", QByteArray::number(HeartbeatSeconds));
    }
    static void TearDownTestSuite()
    {
        qunsetenv("QUARN_HEARTBEAT_SECONDS");
        HostFixture::TearDownTestSuite();
    }
    void TearDown() override
    {
        for (auto &p : processes) {
            // A stopped one is let go on first, so that it ends and is reaped.
            if (p->processId() > 0)
                ::kill(pid_t(p->processId()), SIGCONT);
            p->kill();
            p->waitForFinished(10000);
        }
        HostFixture::TearDown();
    }
    quarn::data::Engine engine() const override { return GetParam(); }

    // The processes the case keeps running (or frozen) until it ends.
    std::vector<std::unique_ptr<QProcess>> processes;
};
