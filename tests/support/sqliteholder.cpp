#include "sqliteholder.h"

#include <sqlite3.h>

SqliteHolder::SqliteHolder(const QString &path, const QString &begin)
{
    if (sqlite3_open_v2(path.toUtf8().constData(), &m_handle, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK
        || sqlite3_exec(m_handle, begin.toUtf8().constData(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        m_error = QString::fromUtf8(sqlite3_errmsg(m_handle));
        return;
    }
    m_holds = true;
}

SqliteHolder::~SqliteHolder() { release(); }

void SqliteHolder::release()
{
    if (!m_handle)
        return;
    if (m_holds)
        sqlite3_exec(m_handle, "rollback", nullptr, nullptr, nullptr);
    sqlite3_close_v2(m_handle);
    m_handle = nullptr;
    m_holds = false;
}
