// The module in the fake host, on a fresh database of one engine, with the host's real formatter.
// The window is not open yet: open() sends "SPY".
#pragma once

#include "support/modulefixture.h"
#include "support/testdb.h"

#include <memory>

class EngineModuleTest : public ModuleTest, public ::testing::WithParamInterface<quarn::data::Engine>
{
protected:
    void SetUp() override;
    // Opens the manager and forgets what loading it said and ran.
    void open();
    // Every displayed row of the list, columns in order.
    QList<QStringList> shownRows() const;

    std::unique_ptr<TestDatabase> db;
};

#define LOGONSPY_ON_EVERY_ENGINE(Suite)                                                                         \
    INSTANTIATE_TEST_SUITE_P(Engines, Suite, ::testing::ValuesIn(TestDatabase::engines()), TestDatabase::paramName)
