// The manager window on a real database of one engine, with what the reliability tests need
// around it: a fresh window on demand, selection by workstation, and the table as a second
// connection sees it.
#pragma once

#include "support/enginemoduletest.h"

#include <QList>
#include <QStringList>

class WindowOnEngine : public EngineModuleTest
{
public:
    using Rows = QList<QStringList>;

    static constexpr int Ok = 1, Cancel = 2, Yes = 6, No = 7;
    static const QString DeleteFailedLeadIn; // with its CR LF
    static const QString ClearFailedLeadIn;
    static const QString Deleted;
    static const QString NoLocks;

protected:
    bool onSqlite() const { return GetParam() == quarn::data::Engine::Sqlite; }

    // No window, a fresh script, `connection` as the host's (the test database's by default).
    void freshHost(host::ComPtr<host::IDatabaseConnection> connection = {});
    // freshHost() and "SPY"; forgets what loading said and ran.
    void reopen(host::ComPtr<host::IDatabaseConnection> connection = {});

    // Selects the first shown row of workstation `computer`; fails the test when there is none.
    void select(const QString &computer);
    // Every row of LogonInfo, all columns as text, read through a connection of its own (not the
    // module's), sorted so that engines compare alike. Null reads as a null QString, a binary
    // value as "0x" and its hex bytes.
    Rows tableRows(const QString &url = {}) const;
    // `rows` without those whose first column (Computer) is exactly `computer`.
    static Rows without(const Rows &rows, const QString &computer);

    // The failure messages shown (caption "删除信息错误！" etc. or the listing's code 0 box).
    int messagesStartingWith(const QString &leadIn) const;
};
