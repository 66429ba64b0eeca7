// A small data set that the window tests share: one project, an operator's lock and a student's
// lock on it, and what the manager's list shows of them.
#pragma once

#include <QList>
#include <QStringList>

class TestDatabase;

namespace twolocks {

// Project 1 "工资审计", operator A01 (张三, zs) and student 12 (李四, 会计学院).
void addLookups(TestDatabase &db);
// Replaces every row of LogonInfo by the two locks: PC-01 for A01, PC-02 for student 12.
void resetLocks(TestDatabase &db);
// The list's rows for the two locks, in the order the listing gives them.
const QList<QStringList> &shown();

} // namespace twolocks
