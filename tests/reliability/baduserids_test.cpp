// User identifiers of every kind a damaged LogonInfo may hold, as the engine stores them: each
// row shows the right person, the placeholder, or the listing's error; never somebody else.

#include "windowfixture.h"

#include "platform/controls/listview.h"

namespace {
const QString kUserMissing = QStringLiteral("(该操作员可能已被删除)");

struct UserIdCase
{
    const char *name;
    // How the value gets into UserID on each engine: the column's type first (empty: the host's
    // own), then the value; a null type means the engine cannot hold such a value.
    const char *sqliteValue;
    const char *pgColumnType;
    const char *pgValue;
    const char16_t *shown; // the user column; nullptr: the row fails with the listing's message
};

// Students 0, 12 and 1000, operators A01 and 1e3: a wrong reading would show one of them.
const UserIdCase kCases[] = {
    {"NegativeZeroText", "'-0'", "", "'-0'", u"x(零)"},
    {"NegativeZeroReal", "-0.0", "double precision", "'-0'::float8", u"x(零)"},
    {"TwelveAsReal", "12.0", "double precision", "12.0", u"会计学院(李四)"},
    {"TwelveAsNumeric", "12.0", "numeric", "12.000", u"会计学院(李四)"},
    {"ThousandAsReal", "1e3", "double precision", "1e3", u"理学院(千)"},
    {"FractionAsReal", "12.5", "double precision", "12.5", nullptr},
    {"BeyondLongAsInteger", "99999999999", "bigint", "99999999999", nullptr},
    {"HugeReal", "1e300", "double precision", "1e300", nullptr},
    {"Binary", "x'3132'", "bytea", "'\\x3132'::bytea", nullptr},
    {"EmptyBinary", "x''", "bytea", "''::bytea", nullptr},
    {"TwelveWithNul", "'12' || char(0)", nullptr, nullptr, nullptr},
    {"FullWidthDigits", "'１２'", "", "'１２'", u"(该操作员可能已被删除)"},
    {"LeadingZeros", "'0012'", "", "'0012'", u"会计学院(李四)"},
    {"PlusSign", "'+12'", "", "'+12'", u"会计学院(李四)"},
    {"TabAround", "char(9) || '12' || char(9)", "", "E'\\t12\\t'", u"会计学院(李四)"},
    {"OperatorIdWithQuoteAndOr", "'A01'' or ''1''=''1'", "", "'A01'' or ''1''=''1'", u"(该操作员可能已被删除)"},
    {"StudentIdWithOr", "'12 or 1=1'", "", "'12 or 1=1'", u"(该操作员可能已被删除)"},
};
} // namespace

class BadUserIds : public WindowOnEngine
{
};

TEST_P(BadUserIds, EachShowsTheRightPersonThePlaceholderOrTheError)
{
    int tried = 0;
    for (const auto &c : kCases) {
        const char *value = onSqlite() ? c.sqliteValue : c.pgValue;
        if (!value)
            continue; // e.g. PostgreSQL text holds no NUL
        SCOPED_TRACE(c.name);
        TestDatabase fresh(GetParam());
        if (!onSqlite() && *c.pgColumnType) {
            fresh.dropLogonInfoRules();
            fresh.exec(QStringLiteral("alter table LogonInfo alter column UserID type %1 using null").arg(QLatin1String(c.pgColumnType)));
        }
        fresh.exec("insert into Operator (CZYID, CZYMC, CZYDM) values ('A01', '张三', 'zs'), ('1e3', '指数', 'ex')");
        fresh.exec("insert into edustudents (ID, name, academy) values (12, '李四', '会计学院'), (1000, '千', '理学院'), (0, '零', 'x')");
        fresh.exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('PC', 1, %1, '2009-09-22 01:27:05')")
                       .arg(QLatin1String(value)));
        freshHost(fresh.provider()->connection());
        command();
        ++tried;

        ASSERT_EQ(list()->count(), 1);
        if (c.shown) {
            EXPECT_TRUE(host.messages.empty()) << host.messageTexts().join(" | ").toStdString();
            EXPECT_EQ(list()->rowTexts(0)[1], QString::fromUtf16(c.shown));
            EXPECT_EQ(list()->rowTexts(0)[2], QStringLiteral("PC"));
        } else {
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_FALSE(host.messages[0].text.trimmed().isEmpty());
            EXPECT_EQ(host.messages[0].buttons, 0);
            EXPECT_EQ(list()->rowTexts(0)[1], QString()) << "no name for the failing row";
        }
        EXPECT_EQ(host.liveObjects(), 0);
        freshHost();
    }
    EXPECT_GE(tried, 16);
}

LOGONSPY_ON_EVERY_ENGINE(BadUserIds);
