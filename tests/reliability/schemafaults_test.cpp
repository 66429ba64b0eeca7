// A host database whose tables are not what the module expects: one clear message, the list as
// far as it got, never a crash, and every host object released.

#include "windowfixture.h"

#include "platform/controls/listview.h"
#include "platform/controls/toolbar.h"

namespace {
struct SchemaCase
{
    const char *name;
    const char *change; // run on a fresh database holding the two locks below
    const char *mentioned; // the message names it (case ignored); nullptr: the module's own text
    QList<QStringList> shown;
};

const QStringList kStudentRow = {"P1", "会计学院(李四)", "PC-01", "2001-01-01 01:01:01"};
const QStringList kOperatorRow = {"P2", "zs(张三)", "PC-02", "2002-02-02 02:02:02"};
} // namespace

class SchemaFaults : public WindowOnEngine
{
};

TEST_P(SchemaFaults, EachFaultGivesOneMessageAndTheListAsFarAsItGot)
{
    const SchemaCase cases[] = {
        {"LogonInfoMissing", "drop table LogonInfo", "logoninfo", {}},
        {"AuditProjectMissing", "drop table AuditProject", "auditproject", {}},
        {"ProjIdMissing", "alter table LogonInfo drop column ProjID", "projid", {}},
        {"ProjectNameRenamed", "alter table AuditProject rename column XMMC to ProjectName", "xmmc", {}},
        // The listing selects LogonInfo.*: a column gone is noticed only where the row is read.
        {"LoginTimeMissing", "alter table LogonInfo drop column LoginTime", "LoginTime", {{"P1", "会计学院(李四)", "PC-01", ""}}},
        {"ComputerRenamed", "alter table LogonInfo rename column Computer to Workstation", "Computer", {{"P1", "会计学院(李四)", "", ""}}},
        {"UserIdMissing", "alter table LogonInfo drop column UserID", "UserID", {{"P1", "", "", ""}}},
        {"StudentsMissing", "drop table edustudents", "edustudents", {{"P1", "", "", ""}}},
        {"StudentAcademyMissing", "alter table edustudents drop column academy", "academy", {{"P1", "", "", ""}}},
        {"OperatorsMissing", "drop table Operator", "operator", {kStudentRow, {"P2", "", "", ""}}},
        {"OperatorCodeMissing", "alter table Operator drop column CZYDM", "czydm", {kStudentRow, {"P2", "", "", ""}}},
        {"OperatorNameRenamed", "alter table Operator rename column CZYMC to Name", "czymc", {kStudentRow, {"P2", "", "", ""}}},
        {"OperatorIdRenamed", "alter table Operator rename column CZYID to Id", "czyid", {kStudentRow, {"P2", "", "", ""}}},
        {"LogonInfoRenamed", "alter table LogonInfo rename to LogonInfoData", "logoninfo", {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TestDatabase fresh(GetParam());
        fresh.exec("insert into AuditProject (XMID, XMMC) values (1, 'P1'), (2, 'P2')");
        fresh.exec("insert into Operator (CZYID, CZYMC, CZYDM) values ('A01', '张三', 'zs')");
        fresh.exec("insert into edustudents (ID, name, academy) values (12, '李四', '会计学院')");
        fresh.exec("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values ('PC-01', 1, '12', '2001-01-01 01:01:01'),"
                   " ('PC-02', 2, 'A01', '2002-02-02 02:02:02')");
        fresh.dropLogonInfoRules();
        fresh.exec(QString::fromUtf8(c.change));
        freshHost(fresh.provider()->connection());
        command();

        ASSERT_EQ(host.messages.size(), 1u) << host.messageTexts().join(" | ").toStdString();
        const QString &text = host.messages[0].text;
        EXPECT_FALSE(text.trimmed().isEmpty());
        EXPECT_EQ(host.messages[0].buttons, 0);
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.mentioned), Qt::CaseInsensitive)) << text.toStdString();
        EXPECT_EQ(shownRows(), c.shown);
        EXPECT_EQ(host.liveObjects(), 0);

        // Deleting the first item: exactly the rows of the workstation stored in its row go (PC-01,
        // also where the item stopped short of showing it), or, where the name column itself is
        // gone, the delete fails with its lead-in and nothing goes.
        if (list()->count() > 0) {
            const bool computerGone = QLatin1String(c.name) == QLatin1String("ComputerRenamed");
            const Rows before = tableRows(fresh.url());
            list()->selectItem(list()->itemAt(0));
            const QString workstation = QStringLiteral("PC-01");
            host.messages.clear();
            host.answers = {Ok};
            toolbar()->click(QStringLiteral("Delete"));
            if (computerGone) {
                ASSERT_EQ(host.messages.size(), 2u) << host.messageTexts().join(" | ").toStdString();
                EXPECT_TRUE(host.messages[1].text.startsWith(DeleteFailedLeadIn)) << host.messages[1].text.toStdString();
                EXPECT_EQ(tableRows(fresh.url()), before);
            } else {
                // The reload lists what is left, or stops with its own failure.
                ASSERT_GE(host.messages.size(), 2u) << host.messageTexts().join(" | ").toStdString();
                ASSERT_LE(host.messages.size(), 3u) << host.messageTexts().join(" | ").toStdString();
                EXPECT_EQ(host.messages[1].text, Deleted);
                if (host.messages.size() == 3) {
                    EXPECT_FALSE(host.messages[2].text.trimmed().isEmpty()) << "the reload's own failure";
                }
                EXPECT_EQ(tableRows(fresh.url()), without(before, workstation));
            }
            EXPECT_EQ(host.liveObjects(), 0);
        }
        freshHost();
    }
}

LOGONSPY_ON_EVERY_ENGINE(SchemaFaults);
