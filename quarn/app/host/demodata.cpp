// The demo data set, written in one transaction into an empty database only.
#include "quarn/app/host/demodata.h"

#include "quarn/app/host/hostdatabase.h"
#include "quarn/app/host/hostidentity.h"
#include "quarn/app/locks/logonlock.h"

#include <QDateTime>

namespace quarn::demodata {

namespace {
// Puts a linked set of sample rows into four tables, provided all four are empty. fillIfEmpty runs
// the check and the inserts inside one transaction callback and reports through a captured flag.
// The arrays hold the projects, operators and students; the locks are built last, because their
// users and project numbers refer to those rows and their times count back from the current
// moment.
const char *const kTables[] = {"LogonInfo", "AuditProject", "Operator", "edustudents"};

struct Project { int id; const char16_t *name; };
const Project kProjects[] = {
    {1, u"2024年度市财政局预算执行审计"},
    {2, u"城区道路改造工程竣工决算审计"},
    {3, u"教育专项经费使用情况审计"},
};

struct Operator { const char16_t *id; const char16_t *name; const char16_t *code; };
const Operator kOperators[] = {
    {nullptr, u"系统管理员", u"admin"}, // the administrator, id filled in below
    {u"A01", u"张伟", u"zhangwei"},
    {u"A02", u"李娜", u"lina"},
    {u"A03", u"王建国", u"wangjg"},
};

struct Student { int id; const char16_t *name; const char16_t *academy; };
// The locks below take two of their users from entries 0 and 1 by index, so changing the order
// here changes who holds a demo lock.
const Student kStudents[] = {
    {20230101, u"陈思远", u"审计学院"},
    {20230117, u"刘雨桐", u"会计学院"},
    {20230242, u"赵子涵", u"审计学院"},
};

struct Lock { const char16_t *computer; int project; platform::Variant user; qint64 minutesAgo; };
} // namespace

bool isEmpty(HostDatabase &database)
{
    for (const char *table : kTables) {
        // Table names are fixed here, never taken from outside.
        const platform::Variant any = database.scalar(QStringLiteral("select 1 from %1 limit 1").arg(QLatin1String(table)));
        // Empty means the query found no row; one row in one table is enough for false.
        if (!any.isEmpty())
            return false;
    }
    return true;
}

bool fillIfEmpty(HostDatabase &database)
{
    bool filled = false;
    database.inTransaction([&] {
        // Checked inside the transaction: on SQLite the write lock is already held, so no other
        // host can insert rows between this check and the inserts. The return leaves only the
        // callback, with filled still false.
        if (!isEmpty(database))
            return;
        for (const auto &p : kProjects)
            database.exec(QStringLiteral("insert into AuditProject (XMID, XMMC) values (?, ?)"),
                          {p.id, QString::fromUtf16(p.name)});
        for (const auto &o : kOperators)
            database.exec(QStringLiteral("insert into Operator (CZYID, CZYMC, CZYDM) values (?, ?, ?)"),
                          {o.id ? QString::fromUtf16(o.id) : identity::AdministratorId, QString::fromUtf16(o.name),
                           QString::fromUtf16(o.code)});
        for (const auto &s : kStudents)
            database.exec(QStringLiteral("insert into edustudents (ID, name, academy) values (?, ?, ?)"),
                          {s.id, QString::fromUtf16(s.name), QString::fromUtf16(s.academy)});

        // Students log on with their number, operators with their text id.
        const Lock locks[] = {
            {u"审计一科-PC01", 1, QStringLiteral("A01"), 25},
            {u"审计二科-PC07", 2, QStringLiteral("A02"), 130},
            {u"实训室-PC12", 3, kStudents[0].id, 42},
            {u"实训室-PC15", 3, kStudents[1].id, 9},
            {u"财务科-PC03", 1, QStringLiteral("A03"), 3 * 24 * 60 + 17}, // days old: a garbage lock
        };
        // Read once, so that all ages count from one instant: the last lock's 3 * 24 * 60 + 17 is
        // 4337 minutes, hence 260220 seconds back.
        const QDateTime now = QDateTime::currentDateTime();
        for (const auto &l : locks)
            database.exec(QStringLiteral("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values (?, ?, ?, ?)"),
                          {QString::fromUtf16(l.computer), l.project, l.user,
                           LogonLock::timeText(now.addSecs(-l.minutesAgo * 60))});
        filled = true;
    });
    return filled;
}

} // namespace quarn::demodata
