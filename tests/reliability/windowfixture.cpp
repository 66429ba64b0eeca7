// The reliability tests' window on a real database: its texts, fresh windows, selection by
// workstation and the table as a second connection reads it.
#include "windowfixture.h"

#include "platform/controls/form.h"
#include "platform/controls/listview.h"
#include "platform/error.h"
#include "quarn/data/sqlformatter.h"

#include <QApplication>

#include <algorithm>

// Puts the module's window on a live database and reads the results back independently of it.
// freshHost() resets the host script around a connection, reopen() also loads the window, and
// select() picks a row there. tableRows() reads the table over a second connection into sorted
// text rows, which without() can reduce to an expected remainder. The failure texts serve as
// prefixes for messagesStartingWith(), so whatever follows them is ignored.
const QString WindowOnEngine::DeleteFailedLeadIn = QStringLiteral("删除用户登录信息时出现错误，可能的原因是:\r\n");
const QString WindowOnEngine::ClearFailedLeadIn = QStringLiteral("清除所有垃圾锁时出现错误，可能的原因是:\r\n");
const QString WindowOnEngine::Deleted = QStringLiteral("您已经删除了用户登录!");
const QString WindowOnEngine::NoLocks = QStringLiteral("当前系统没有发生锁！");

namespace {
QString cellText(const platform::Variant &value)
{
    switch (value.type()) {
    case platform::Variant::Type::Null: return QString();
    case platform::Variant::Type::DateTime: return value.dateTime().toDisplayString();
    case platform::Variant::Type::Binary: return QStringLiteral("0x") + QString::fromLatin1(value.binary().toHex());
    default: return value.toText();
    }
}
} // namespace

void WindowOnEngine::freshHost(host::ComPtr<host::IDatabaseConnection> connection)
{
    resetHost(connection ? std::move(connection) : db->provider()->connection());
}

void WindowOnEngine::reopen(host::ComPtr<host::IDatabaseConnection> connection)
{
    // Both steps drop earlier scripting, so set failures and hooks after this call. open() also
    // zeroes executeCalls, so failExecuteAt = 1 then means the first statement after loading;
    // hostCalls keeps running.
    freshHost(std::move(connection));
    open();
}

void WindowOnEngine::select(const QString &computer)
{
    for (int r = 0; r < list()->count(); ++r)
        if (list()->rowTexts(r)[2] == computer) {
            list()->selectItem(list()->itemAt(r));
            return;
        }
    // Non-fatal: the test carries on with the selection as it was.
    ADD_FAILURE() << "no shown row for workstation " << computer.left(60).toStdString();
}

WindowOnEngine::Rows WindowOnEngine::tableRows(const QString &url) const
{
    // A provider of its own is a connection of its own (one per provider).
    const auto provider = quarn::data::DataProvider::open(url.isEmpty() ? db->url() : url);
    const auto rs = provider->connection()->execute(QStringLiteral("select * from LogonInfo"), host::IDatabaseConnection::Text);
    Rows rows;
    for (; !rs->eof(); rs->moveNext()) {
        QStringList row;
        for (int c = 0; c < rs->fieldCount(); ++c)
            row << cellText(rs->field(c));
        rows << row;
    }
    std::sort(rows.begin(), rows.end(), [](const QStringList &a, const QStringList &b) {
        for (qsizetype c = 0; c < std::min(a.size(), b.size()); ++c) {
            // Nulls sort first and need their own test, because QString::compare treats a null and
            // an empty string as equal.
            if (a[c].isNull() != b[c].isNull())
                return a[c].isNull();
            if (const int d = QString::compare(a[c], b[c]); d != 0)
                return d < 0;
        }
        return a.size() < b.size();
    });
    return rows;
}

WindowOnEngine::Rows WindowOnEngine::without(const Rows &rows, const QString &computer)
{
    Rows kept;
    // QString's == also equates null with empty, so the isNull() test keeps null rows:
    // without(rows, "") drops empty names only.
    for (const auto &row : rows)
        if (row.value(0) != computer || row.value(0).isNull())
            kept << row;
    return kept;
}

int WindowOnEngine::messagesStartingWith(const QString &leadIn) const
{
    return int(std::count_if(host.messages.begin(), host.messages.end(),
                             [&](const auto &m) { return m.text.startsWith(leadIn); }));
}
