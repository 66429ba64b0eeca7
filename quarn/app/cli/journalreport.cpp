// Reading the change journal and laying it out for the terminal.
#include "quarn/app/cli/journalreport.h"

#include "quarn/app/cli/terminaltable.h"

#include "quarn/data/sqlconnection.h"

namespace quarn::journalreport {

namespace {
QString cellText(const platform::Variant &v)
{
    if (v.type() == platform::Variant::Type::DateTime)
        return v.dateTime().toDisplayString();
    return v.toTextOrEmpty();
}

bool journalExists(data::SqlConnection &connection)
{
    const QString probe = connection.engine() == data::Engine::Sqlite
        ? QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = 'ChangeJournal'")
        : QStringLiteral("select count(*) from pg_class where oid = to_regclass('changejournal')");
    return connection.executeWithValues(probe).rows->field(0).toLong() > 0;
}

} // namespace

QList<Entry> read(data::SqlConnection &connection, const std::optional<QString> &since)
{
    QList<Entry> entries;
    if (!journalExists(connection))
        return entries;
    QString sql = QStringLiteral("select EntryTime, UserID, Computer, ModuleName, RowsChanged, Statement from ChangeJournal");
    platform::VariantList values;
    if (since) {
        sql += QStringLiteral(" where EntryTime >= ?");
        values.append(*since);
    }
    sql += QStringLiteral(" order by EntryTime desc, EntryID desc");
    const auto rs = connection.executeWithValues(sql, values).rows;
    for (; !rs->eof(); rs->moveNext())
        entries.append({cellText(rs->field(0)), cellText(rs->field(1)), cellText(rs->field(2)), cellText(rs->field(3)),
                        cellText(rs->field(4)), cellText(rs->field(5))});
    return entries;
}

int displayWidth(QStringView text) { return terminal::displayWidth(text); }

QStringList format(const QList<Entry> &entries, int width)
{
    using terminal::printable;
    const QList<terminal::Column> columns{
        {QStringLiteral("时间")},
        {QStringLiteral("用户"), false, true},
        {QStringLiteral("计算机"), false, true},
        {QStringLiteral("模块"), false, true},
        {QStringLiteral("行数"), true},
        {QStringLiteral("语句")},
    };
    const QList<QStringList> rows = tableRows(entries);
    // The statement is what the reader came for: user, workstation and module give way first.
    constexpr int enoughForAStatement = 24;
    return terminal::formatTable(columns, rows, width, enoughForAStatement);
}

QStringList recordKeys()
{
    return {QStringLiteral("time"), QStringLiteral("user"), QStringLiteral("computer"), QStringLiteral("module"),
            QStringLiteral("rows"), QStringLiteral("statement")};
}

QList<QStringList> records(const QList<Entry> &entries)
{
    QList<QStringList> rows;
    for (const Entry &e : entries)
        rows.append({e.time, e.user, e.workstation, e.module, e.rows, e.statement});
    return rows;
}

QList<QStringList> tableRows(const QList<Entry> &entries)
{
    using terminal::printable;
    QList<QStringList> rows;
    for (const Entry &e : entries)
        rows.append({printable(e.time), printable(e.user), printable(e.workstation), printable(e.module), printable(e.rows),
                     printable(e.statement)});
    return rows;
}

int outputWidth() { return terminal::outputWidth(); }

} // namespace quarn::journalreport
