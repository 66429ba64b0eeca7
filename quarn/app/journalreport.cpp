/*
 * Reads the change journal from the database and lays it out as aligned lines for a terminal.
 * read() first asks the database's catalog whether the journal table is there, then turns its rows
 * into entries of six texts, newest first. format() makes those texts printable, measures them and
 * returns a header, a rule and one line per entry. Sizes are counted in terminal columns through
 * displayWidth(), because a wide character fills two. A width of 0, which outputWidth() may
 * return, means that nothing is cut.
 */
#include "journalreport.h"

#include "quarn/data/sqlconnection.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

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
    // The catalog is asked instead of the table itself, so a missing table gives a count of 0 and
    // no error. In PostgreSQL to_regclass() yields null for an unknown name, and no oid equals
    // null.
    const QString probe = connection.engine() == data::Engine::Sqlite
        ? QStringLiteral("select count(*) from sqlite_master where type = 'table' and name = 'ChangeJournal'")
        : QStringLiteral("select count(*) from pg_class where oid = to_regclass('changejournal')");
    return connection.executeWithValues(probe).rows->field(0).toLong() > 0;
}

bool isWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF)
        || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF)
        || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
        || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F)
        || (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

// The zero-width test comes before isWide(), because some combining marks lie inside the wide
// ranges: U+3099 is in 0x3041 to 0x33FF, yet takes no column of its own.
int charWidth(char32_t c)
{
    const auto category = QChar::category(c);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || c == 0x200B || c == 0x200D)
        return 0;
    return isWide(c) ? 2 : 1;
}

// Texts from the database go to a terminal: no control or direction-changing character passes.
QString printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        const auto category = QChar::category(c);
        // These three belong to Other_Control themselves, so they must be tested first to become
        // spaces and not U+FFFD. A "\r\n" turns into two spaces.
        if (c == u'\n' || c == u'\r' || c == u'\t')
            out.append(QLatin1Char(' '));
        else if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Other_Surrogate)
            out.append(QChar(0xFFFD));
        else
            out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

// `text` cut to at most `width` columns, ending in "…" when anything was cut.
QString cut(const QString &text, int width)
{
    if (displayWidth(text) <= width)
        return text;
    QString out;
    int used = 0;
    for (const char32_t c : text.toUcs4()) {
        const int w = charWidth(c);
        // One column is kept for the "…": "abcdef" cut to 5 keeps "abcd". A wide character that
        // would cross the limit is dropped whole, so the result can be a column short, which
        // padded() fills up.
        if (used + w > width - 1)
            break;
        out.append(QString::fromUcs4(&c, 1));
        used += w;
    }
    return width > 0 ? out + QChar(0x2026) : QString();
}

QString padded(const QString &text, int width, bool right = false)
{
    const QString fill(std::max(0, width - displayWidth(text)), QLatin1Char(' '));
    return right ? fill + text : text + fill;
}
} // namespace

QList<Entry> read(data::SqlConnection &connection, const std::optional<QString> &since)
{
    QList<Entry> entries;
    // A database without the journal reads like one with an empty journal.
    if (!journalExists(connection))
        return entries;
    QString sql = QStringLiteral("select EntryTime, UserID, Computer, ModuleName, RowsChanged, Statement from ChangeJournal");
    platform::VariantList values;
    if (since) {
        sql += QStringLiteral(" where EntryTime >= ?");
        values.append(*since);
    }
    // EntryID settles the order of entries that share one EntryTime.
    sql += QStringLiteral(" order by EntryTime desc, EntryID desc");
    const auto rs = connection.executeWithValues(sql, values).rows;
    for (; !rs->eof(); rs->moveNext())
        entries.append({cellText(rs->field(0)), cellText(rs->field(1)), cellText(rs->field(2)), cellText(rs->field(3)),
                        cellText(rs->field(4)), cellText(rs->field(5))});
    return entries;
}

int displayWidth(QStringView text)
{
    int width = 0;
    for (const char32_t c : text.toUcs4())
        width += charWidth(c);
    return width;
}

QStringList format(const QList<Entry> &entries, int width)
{
    const QString gap = QStringLiteral("  ");
    // The headings are row 0, so they take part in the column widths like any entry.
    QList<QStringList> rows{{QStringLiteral("时间"), QStringLiteral("用户"), QStringLiteral("计算机"), QStringLiteral("模块"),
                             QStringLiteral("行数"), QStringLiteral("语句")}};
    for (const Entry &e : entries)
        rows.append({printable(e.time), printable(e.user), printable(e.workstation), printable(e.module), printable(e.rows),
                     printable(e.statement)});

    constexpr int fixedColumns = 5;
    int widths[fixedColumns] = {};
    for (const QStringList &row : rows)
        for (int c = 0; c < fixedColumns; ++c)
            widths[c] = std::max(widths[c], displayWidth(row[c]));
    int statementWidth = 0;
    if (width > 0) {
        int used = 0;
        for (int w : widths)
            used += w + int(gap.size());
        // The statement is what the reader came for: user, workstation and module give way first,
        // the widest by one column at a time, down to a few characters each.
        constexpr int enoughForAStatement = 24, narrowest = 8;
        // With a width of 80 and columns of 19, 10, 12, 10 and 4, the gaps bring `used` to 65,
        // which leaves 15. The three middle columns shrink to 8 each, `used` falls to 57 and the
        // loop stops with 23 left, as none can give more. On a tie the leftmost gives way.
        while (width - used < enoughForAStatement) {
            int *widest = nullptr;
            for (int c : {1, 2, 3})
                if (widths[c] > narrowest && (!widest || widths[c] > *widest))
                    widest = &widths[c];
            if (!widest)
                break;
            --*widest;
            --used;
        }
        statementWidth = std::max(1, width - used);
    }

    QStringList lines;
    const auto line = [&](const QStringList &row) {
        QString text;
        for (int c = 0; c < fixedColumns; ++c)
            text += padded(cut(row[c], widths[c]), widths[c], c == 4) + gap;
        text += statementWidth > 0 ? cut(row[5], statementWidth) : row[5];
        // The fixed columns alone may exceed a narrow terminal, so the whole line is cut once
        // more.
        lines.append(width > 0 ? cut(text, width) : text);
    };
    line(rows[0]);
    QStringList rule;
    for (int c = 0; c < fixedColumns; ++c)
        rule.append(QString(widths[c], QLatin1Char('-')));
    int longestStatement = 0;
    for (const QStringList &row : rows)
        longestStatement = std::max(longestStatement, displayWidth(row[5]));
    // The rule under the statements is no longer than the longest one shown.
    rule.append(QString(statementWidth > 0 ? std::min(statementWidth, longestStatement) : longestStatement, QLatin1Char('-')));
    line(rule);
    for (qsizetype i = 1; i < rows.size(); ++i)
        line(rows[i]);
    return lines;
}

int outputWidth()
{
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    // A terminal's own size goes before COLUMNS, with 80 as the last resort. Output to a file or
    // pipe is limited only by COLUMNS, otherwise not at all.
    if (isatty(STDOUT_FILENO)) {
        winsize size{};
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
            return size.ws_col;
        return ok && columns > 0 ? columns : 80;
    }
    return ok && columns > 0 ? columns : 0;
}

} // namespace quarn::journalreport
