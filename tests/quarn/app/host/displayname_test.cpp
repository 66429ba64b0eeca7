// Whose session the host's status bar names: a user as the logon manager shows one, on a real
// database of either engine.
#include "quarn/app/host/hostidentity.h"

#include "support/testdb.h"

#include <gtest/gtest.h>

namespace {

class DisplayName : public ::testing::TestWithParam<quarn::data::Engine>
{
protected:
    void SetUp() override
    {
        if (const QString why = TestDatabase::unavailableReason(GetParam()); !why.isEmpty())
            GTEST_SKIP() << why.toStdString();
        db = std::make_unique<TestDatabase>(GetParam());
        db->exec(QStringLiteral("insert into Operator (CZYID, CZYMC, CZYDM) values ('A01', '张伟', 'zhangwei'), "
                                "('A''02', '李娜', 'lina'), ('A03', null, 'wangjg')"));
        db->exec(QStringLiteral("insert into edustudents (ID, name, academy) values (12, '陈思远', '审计学院')"));
    }
    std::unique_ptr<TestDatabase> db;
};

INSTANTIATE_TEST_SUITE_P(Engines, DisplayName, ::testing::ValuesIn(TestDatabase::engines()), TestDatabase::paramName);

TEST_P(DisplayName, IsCodeAndNameAsTheManagerShowsThemOrTheIdentifier)
{
    const struct
    {
        const char16_t *userId, *shown;
    } cases[] = {
        {u"A01", u"zhangwei(张伟)"},
        {u"A'02", u"lina(李娜)"},       // looked up literally
        {u"A03", u"wangjg()"},          // a name that is Null adds nothing
        {u"12", u"审计学院(陈思远)"},   // a number: a student
        {u"A99", u"A99"},               // nobody knows it: the identifier itself
        {u"99", u"99"},
    };
    auto &connection = *db->provider()->sqlConnection();
    for (const auto &c : cases)
        EXPECT_EQ(quarn::identity::displayName(connection, QString::fromUtf16(c.userId)).toStdString(),
                  QString::fromUtf16(c.shown).toStdString());

    // Lookup tables of another shape: still the identifier, nothing raised.
    db->exec(QStringLiteral("drop table Operator"));
    EXPECT_EQ(quarn::identity::displayName(connection, QStringLiteral("A01")).toStdString(), "A01");
}

} // namespace
