// Reading the change journal and laying it out for the terminal.
#include "quarn/app/cli/journalreport.h"

#include "quarn/app/cli/terminaltable.h"

#include "quarn/data/errorcodes.h"
#include "quarn/data/journal.h"
#include "quarn/data/sqlconnection.h"

#include "platform/error.h"

#include <QHash>

namespace quarn::journalreport {

namespace {
// Reads the change journal from SQLite or PostgreSQL into entries made of texts, and lays them out
// for people or for programs. read() first probes what the database has (the tables, the right to
// read, the Kind column), then gathers the removed locks in one query and joins them to the
// entries by EntryID. records() goes with recordKeys(), tableRows() with the columns in format(),
// and each pair must keep the same order. Cells become text through cellText(), which shows a
// date-time with its time even at midnight, where toText() would drop it, and Null as "".
QString cellText(const platform::Variant &v)
{
    if (v.type() == platform::Variant::Type::DateTime)
        return v.dateTime().toDisplayString();
    return v.toTextOrEmpty();
}

// PostgreSQL folds unquoted names to lower case, hence lower(). to_regclass() gives null for an
// unknown name, and as nothing equals null the count is 0 instead of an error.
bool tableExists(data::SqlConnection &connection, const char *table)
{
    const QString probe = connection.engine() == data::Engine::Sqlite
        ? QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = ?")
        : QStringLiteral("select count(*) from pg_class where oid = to_regclass(lower(?))");
    // A count gives exactly one row, so the field is read without testing eof().
    return connection.executeWithValues(probe, {QString::fromLatin1(table)}).rows->field(0).toLong() > 0;
}

// Sweeps are marked in the module column: module "X" reads "X（清除垃圾锁）", and without a module the
// mark stands alone. A Null kind reads as "" and leaves the name as it is.
QString moduleText(const platform::Variant &module, const platform::Variant &kind)
{
    const QString name = cellText(module);
    if (cellText(kind) != QLatin1String(data::journal::SweepKind))
        return name;
    return name.isEmpty() ? QStringLiteral("清除垃圾锁") : name + QStringLiteral("（清除垃圾锁）");
}

// EntryID -> "workstation(user)" of each lock it removed.
QHash<qint64, QStringList> removedLocks(data::SqlConnection &connection, const QString &entries, const platform::VariantList &values)
{
    // `entries` is the where clause that read() built, or empty, and `values` fills its
    // placeholders; the two must be passed on together.
    QHash<qint64, QStringList> removed;
    if (!tableExists(connection, "ChangeJournalLock"))
        return removed;
    const auto rs = connection
                        .executeWithValues(QStringLiteral("select EntryID, Computer, UserID from ChangeJournalLock "
                                                          "where EntryID in (select EntryID from ChangeJournal%1) "
                                                          "order by EntryID, Computer, UserID")
                                               .arg(entries),
                                           values)
                        .rows;
    // The query sorts by computer and user within an entry, so each list is in that order without
    // sorting here.
    for (; !rs->eof(); rs->moveNext())
        removed[rs->field(0).toInt64()].append(QStringLiteral("%1(%2)").arg(cellText(rs->field(1)), cellText(rs->field(2))));
    return removed;
}

} // namespace

// Gives the newest entries first, and those from `since` on when it is set, that moment included.
// A database without the journal table gives an empty list, while a PostgreSQL role without the
// right to read it raises an error.
QList<Entry> read(data::SqlConnection &connection, const std::optional<QString> &since)
{
    QList<Entry> entries;
    if (!tableExists(connection, "ChangeJournal"))
        return entries;
    // On a shared server the journal is the administrators' and the owner's.
    if (connection.engine() == data::Engine::PostgreSql
        && !connection.executeWithValues(QStringLiteral("select has_table_privilege('changejournal', 'select')")).rows->field(0).boolean())
        platform::raise(data::errc::DatabaseError, QStringLiteral("ChangeJournal"),
                        QStringLiteral("只有管理员和数据库表的所有者可以读取日志：请以管理员的数据库角色运行 quarn --journal"));
    // The clause and its values stay in step: both empty, or one placeholder and one value. They
    // serve two queries, the removed locks' and the entries'.
    QString where;
    platform::VariantList values;
    if (since) {
        where = QStringLiteral(" where EntryTime >= ?");
        // Bound as a value and not written into the SQL, so quotes in the text given need no
        // doubling.
        values.append(*since);
    }
    // A journal of an older host has no kinds: nothing there was a sweep of the server's.
    const QString kindProbe = connection.engine() == data::Engine::Sqlite
        ? QStringLiteral("select count(*) from pragma_table_info('ChangeJournal') where name = 'Kind'")
        : QStringLiteral("select count(*) from information_schema.columns where table_schema = current_schema() "
                         "and table_name = 'changejournal' and column_name = 'kind'");
    const bool hasKind = connection.executeWithValues(kindProbe).rows->field(0).toLong() > 0;
    const QHash<qint64, QStringList> removed = removedLocks(connection, where, values);
    // Without the Kind column a null is selected in its place, so field 7 exists either way and
    // the loop needs no second form. EntryID settles the order of entries with the same time.
    const QString sql = QStringLiteral("select EntryTime, UserID, Computer, ModuleName, RowsChanged, Statement, EntryID, %1 "
                                       "from ChangeJournal%2 order by EntryTime desc, EntryID desc")
                            .arg(hasKind ? QStringLiteral("Kind") : QStringLiteral("null"), where);
    const auto rs = connection.executeWithValues(sql, values).rows;
    // Fields are read by position, so a change to the select list must be followed here. Field 6,
    // the EntryID, is not shown; it looks up the removed locks, and an entry that removed none
    // gets an empty list.
    for (; !rs->eof(); rs->moveNext())
        entries.append({cellText(rs->field(0)), cellText(rs->field(1)), cellText(rs->field(2)),
                        moduleText(rs->field(3), rs->field(7)), cellText(rs->field(4)), cellText(rs->field(5)),
                        removed.value(rs->field(6).toInt64())});
    return entries;
}

int displayWidth(QStringView text) { return terminal::displayWidth(text); }

QStringList format(const QList<Entry> &entries, int width)
{
    using terminal::printable;
    // Seven columns in the order of the cells in tableRows(); a column added or moved here must be
    // added or moved there as well.
    const QList<terminal::Column> columns{
        {QStringLiteral("时间")},
        {QStringLiteral("用户"), false, true},
        {QStringLiteral("计算机"), false, true},
        {QStringLiteral("模块"), false, true},
        {QStringLiteral("行数"), true},
        {QStringLiteral("删除的锁"), false, true},
        {QStringLiteral("语句")},
    };
    const QList<QStringList> rows = tableRows(entries);
    // The statement is what the reader came for: user, workstation and module give way first.
    constexpr int enoughForAStatement = 24;
    return terminal::formatTable(columns, rows, width, enoughForAStatement);
}

// The names programs see in the output, one for each cell of records() and in the same order.
// Unlike the headings in format() they are not translated.
QStringList recordKeys()
{
    return {QStringLiteral("time"), QStringLiteral("user"), QStringLiteral("computer"), QStringLiteral("module"),
            QStringLiteral("rows"), QStringLiteral("removed"), QStringLiteral("statement")};
}

QList<QStringList> records(const QList<Entry> &entries)
{
    // The texts stay as they were read, without terminal::printable(), so programs get the stored
    // content. Several removed locks share one cell: "PC1(ann)、PC2(bob)".
    QList<QStringList> rows;
    for (const Entry &e : entries)
        rows.append({e.time, e.user, e.workstation, e.module, e.rows, e.removed.join(QStringLiteral("、")), e.statement});
    return rows;
}

// The same cells as records(), but each passed through terminal::printable() before it reaches the
// terminal. The locks are joined first, so the whole cell is treated at once.
QList<QStringList> tableRows(const QList<Entry> &entries)
{
    using terminal::printable;
    QList<QStringList> rows;
    for (const Entry &e : entries)
        rows.append({printable(e.time), printable(e.user), printable(e.workstation), printable(e.module), printable(e.rows),
                     printable(e.removed.join(QStringLiteral("、"))), printable(e.statement)});
    return rows;
}

// Also gives the width for the lock listing and the sweep's report, not just for the journal.
int outputWidth() { return terminal::outputWidth(); }

} // namespace quarn::journalreport
