// Setting up the module in the fake host on each engine, skipping an engine that is not there.
#include "enginemoduletest.h"

#include "platform/controls/listview.h"
#include "quarn/data/sqlformatter.h"

void EngineModuleTest::SetUp()
{
    ModuleTest::SetUp();
    if (const QString why = TestDatabase::unavailableReason(GetParam()); !why.isEmpty())
        GTEST_SKIP() << why.toStdString();
    db = std::make_unique<TestDatabase>(GetParam());
    host.database = db->provider()->connection();
    host.formatter = quarn::data::SqlFormatter::create();
}

void EngineModuleTest::open()
{
    command();
    ASSERT_TRUE(window());
    host.messages.clear();
    host.statements.clear();
    host.executeCalls = 0;
}

QList<QStringList> EngineModuleTest::shownRows() const
{
    QList<QStringList> rows;
    for (int r = 0; r < list()->count(); ++r)
        rows << list()->rowTexts(r);
    return rows;
}
