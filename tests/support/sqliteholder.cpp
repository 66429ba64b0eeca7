// Opening a SQLite file on the C API and holding a transaction on it.
#include "sqliteholder.h"

#include <sqlite3.h>

// Holds a SQLite file through a raw connection with an open transaction, and reads or switches a
// file's journal mode on a short-lived one. The constructor's outcome decides what release() has
// to undo: a handle alone, or a transaction as well. The destructor calls release() too.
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

QString sqliteJournalMode(const QString &path, const QString &mode)
{
    sqlite3 *db = nullptr;
    QString result;
    if (sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK) {
        // Both forms return one row with the mode now in force, so the result shows whether a
        // switch took effect.
        const QByteArray sql = mode.isEmpty() ? QByteArray("pragma journal_mode")
                                              : QByteArray("pragma journal_mode=") + mode.toLatin1();
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &stmt, nullptr) == SQLITE_OK && sqlite3_step(stmt) == SQLITE_ROW)
            result = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)));
        else
            result = QString::fromUtf8(sqlite3_errmsg(db));
        // Finalizing frees the column's text, so the result was copied before this.
        sqlite3_finalize(stmt);
    } else {
        result = QString::fromUtf8(sqlite3_errmsg(db));
    }
    sqlite3_close_v2(db);
    return result;
}

void SqliteHolder::release()
{
    if (!m_handle)
        return;
    if (m_holds)
        sqlite3_exec(m_handle, "rollback", nullptr, nullptr, nullptr);
    // SQLite usually hands out a handle even when opening fails, and it must be closed as well.
    sqlite3_close_v2(m_handle);
    m_handle = nullptr;
    m_holds = false;
}
