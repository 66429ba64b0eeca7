// The window tests' shared data set: its lookups, its two locks and what the list shows of them.
#include "twolocks.h"

#include "testdb.h"

namespace twolocks {

void addLookups(TestDatabase &db)
{
    db.exec("insert into AuditProject (XMID, XMMC) values (1, '工资审计')");
    db.exec("insert into Operator (CZYID, CZYMC, CZYDM) values ('A01', '张三', 'zs')");
    db.exec("insert into edustudents (ID, name, academy) values (12, '李四', '会计学院')");
}

void resetLocks(TestDatabase &db)
{
    db.exec("delete from LogonInfo");
    db.exec("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values "
            "('PC-01', 1, 'A01', '2009-09-22 01:27:05'), ('PC-02', 1, 12, '2024-02-29 23:59:59')");
}

const QList<QStringList> &shown()
{
    static const QList<QStringList> rows = {
        {"工资审计", "zs(张三)", "PC-01", "2009-09-22 01:27:05"},
        {"工资审计", "会计学院(李四)", "PC-02", "2024-02-29 23:59:59"},
    };
    return rows;
}

} // namespace twolocks
