// Terminal tables: display widths of wide characters, safe texts, columns that give way in turn.
#include "quarn/app/cli/terminaltable.h"

#include <QChar>

#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>

namespace quarn::terminal {

namespace {
// Width 2 also marks the characters next to which tokens() and mayBreakBetween() allow a break, so
// a range added here changes line breaks as well as column widths. The half-width forms from
// U+FF61 to U+FFDF stay out and count as one cell.
bool isWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF)
        || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF)
        || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F)
        || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F)
        || (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x20000 && c <= 0x3FFFD);
}

int charWidth(char32_t c)
{
    // Marks are tested before isWide(), because some lie inside its ranges: U+3099, a combining
    // mark, falls in 0x3041 to 0x33FF and would otherwise count as two cells.
    const auto category = QChar::category(c);
    if (category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing || c == 0x200B || c == 0x200D)
        return 0;
    return isWide(c) ? 2 : 1;
}

QString padded(const QString &text, int width, bool right)
{
    const QString fill(std::max(0, width - displayWidth(text)), QLatin1Char(' '));
    return right ? fill + text : text + fill;
}
} // namespace

namespace {
bool closesPhrase(char32_t c)
{
    // The cast drops the high bits, so U+1002C would look like a comma; the test against 0x10000
    // rules such characters out.
    return QStringView(u"，。、；：？！）》」』】〕…％,.;:?!)]}").contains(QChar(char16_t(c))) && c < 0x10000;
}
bool opensPhrase(char32_t c) { return c < 0x10000 && QStringView(u"（《「『【〔([{").contains(QChar(char16_t(c))); }

// A piece that wrap() keeps whole unless it is wider than a line. `width` must grow with `text`,
// since wrap() does not measure the piece again.
struct Token
{
    QString text;
    int width = 0;
    bool blankBefore = false;
};

// The pieces a line may break between.
QList<Token> tokens(const QString &text)
{
    QList<Token> out;
    bool blank = false, glue = false; // glue: the last piece opened a phrase
    for (const char32_t c : text.toUcs4()) {
        const QString ch = QString::fromUcs4(&c, 1);
        if (c == u' ' || c == u'\n' || c == u'\t') {
            blank = true;
            glue = false;
            continue;
        }
        const int w = charWidth(c);
        const bool wide = w == 2;
        // A character joins the last piece after opening punctuation, when it closes a phrase, or
        // when neither it nor the character before it is wide; a blank in between rules out all
        // three. "打开PATH，默认" becomes the five pieces 打, 开, PATH，, 默 and 认.
        const bool joins = !out.isEmpty() && !blank
            && (glue || closesPhrase(c) || (!wide && !out.back().text.isEmpty() && charWidth(out.back().text.toUcs4().back()) != 2));
        if (joins) {
            out.back().text += ch;
            out.back().width += w;
        } else {
            out.append({ch, w, blank});
        }
        blank = false;
        glue = opensPhrase(c);
    }
    return out;
}
} // namespace

// States for one pair the rule by which tokens() joins characters; the two have to change
// together.
bool mayBreakBetween(char32_t before, char32_t after)
{
    if (before == u' ' || after == u' ' || closesPhrase(after) || opensPhrase(before))
        return false;
    return charWidth(before) == 2 || charWidth(after) == 2;
}

QStringList wrap(const QString &text, int width)
{
    if (width <= 0)
        return {text};
    QStringList lines;
    QString line;
    int used = 0;
    const auto flush = [&] {
        lines.append(line);
        line.clear();
        used = 0;
    };
    for (Token t : tokens(text)) {
        // The blank before a piece counts only if something already stands on the line; when the
        // piece moves to a new line, the blank is dropped.
        const int blank = used > 0 && t.blankBefore ? 1 : 0;
        if (used > 0 && used + blank + t.width > width)
            flush();
        else if (blank) {
            line += u' ';
            ++used;
        }
        // A piece wider than a whole line is cut where it must be.
        while (t.width > width - used) {
            // Reached only with an empty line, since a piece that fits the width has room by now.
            // With width 10, a word of 23 cells leaves as 10 and 10, and its last 3 start the next
            // line.
            QString head;
            int headWidth = 0;
            const auto ucs = t.text.toUcs4();
            qsizetype i = 0;
            for (; i < ucs.size() && headWidth + charWidth(ucs[i]) <= width - used; ++i) {
                const char32_t c = ucs[i];
                head += QString::fromUcs4(&c, 1);
                headWidth += charWidth(ucs[i]);
            }
            // Without this the loop would not end: at width 1 a wide character never fits, so
            // nothing is taken off the piece. What is left of the piece then goes on the line as
            // it is.
            if (i == 0 && used == 0) // a single character wider than the line
                break;
            line += head;
            flush();
            t.text = t.text.right(t.text.size() - head.size());
            t.width -= headWidth;
        }
        line += t.text;
        used += t.width;
    }
    if (used > 0 || lines.isEmpty())
        lines.append(line);
    return lines;
}

int displayWidth(QStringView text)
{
    int width = 0;
    for (const char32_t c : text.toUcs4())
        width += charWidth(c);
    return width;
}

QString printable(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4()) {
        const auto category = QChar::category(c);
        // Tested first, because these three are control characters themselves and would come out
        // as U+FFFD below.
        if (c == u'\n' || c == u'\r' || c == u'\t')
            out.append(QLatin1Char(' '));
        else if (category == QChar::Other_Control || category == QChar::Other_Format || category == QChar::Other_Surrogate)
            out.append(QChar(0xFFFD));
        else
            out.append(QString::fromUcs4(&c, 1));
    }
    return out;
}

QString cut(const QString &text, int width)
{
    if (displayWidth(text) <= width)
        return text;
    QString out;
    int used = 0;
    for (const char32_t c : text.toUcs4()) {
        const int w = charWidth(c);
        // One cell is kept for the "…". Cutting 数据变更, 8 cells, to 6 keeps 数据, as 变 would reach 6
        // where 5 is the limit; the result is 5 cells wide.
        if (used + w > width - 1)
            break;
        out.append(QString::fromUcs4(&c, 1));
        used += w;
    }
    return width > 0 ? out + QChar(0x2026) : QString();
}

QStringList formatTable(const QList<Column> &columns, const QList<QStringList> &body, int width, int enoughForLast)
{
    const QString gap = QStringLiteral("  ");
    QList<QStringList> rows;
    QStringList titles;
    for (const Column &c : columns)
        titles.append(c.title);
    rows.append(titles);
    rows += body;

    // The last column is handled apart, as it takes the width that is left. At least one column is
    // needed, or this count would be negative.
    const int fixedColumns = int(columns.size()) - 1;
    QList<int> widths(fixedColumns, 0);
    for (const QStringList &row : rows)
        for (int c = 0; c < fixedColumns; ++c)
            widths[c] = std::max(widths[c], displayWidth(row.value(c)));
    int lastWidth = 0;
    if (width > 0) {
        int used = 0;
        for (int w : widths)
            used += w + int(gap.size());
        constexpr int narrowest = 8;
        // Takes one cell per pass from the widest column that gives way, the leftmost on a tie.
        // With width 60, enoughForLast 30 and two such columns of 20 and 12, 36 cells are used and
        // 24 left; six passes bring the first to 14. It stops early when no such column is above
        // 8.
        while (width - used < enoughForLast) {
            int widest = -1;
            for (int c = 0; c < fixedColumns; ++c)
                if (columns[c].givesWay && widths[c] > narrowest && (widest < 0 || widths[c] > widths[widest]))
                    widest = c;
            if (widest < 0)
                break;
            --widths[widest];
            --used;
        }
        // At least 1, because line() reads 0 as no limit.
        lastWidth = std::max(1, width - used);
    }

    QStringList lines;
    const auto line = [&](const QStringList &row) {
        QString text;
        for (int c = 0; c < fixedColumns; ++c)
            text += padded(cut(row.value(c), widths[c]), widths[c], columns[c].rightAligned) + gap;
        const QString last = row.value(fixedColumns);
        text += lastWidth > 0 ? cut(last, lastWidth) : last;
        // The fixed columns alone can be wider than a narrow terminal, so the whole line is cut
        // too.
        lines.append(width > 0 ? cut(text, width) : text);
    };
    line(rows[0]);
    QStringList rule;
    for (int c = 0; c < fixedColumns; ++c)
        rule.append(QString(widths[c], QLatin1Char('-')));
    int longestLast = 0;
    for (const QStringList &row : rows)
        longestLast = std::max(longestLast, displayWidth(row.value(fixedColumns)));
    rule.append(QString(lastWidth > 0 ? std::min(lastWidth, longestLast) : longestLast, QLatin1Char('-')));
    line(rule);
    for (qsizetype i = 1; i < rows.size(); ++i)
        line(rows[i]);
    return lines;
}

int helpWidth()
{
    const int width = outputWidth();
    return width > 0 ? width : 80;
}

int outputWidth()
{
    bool ok = false;
    const int columns = qEnvironmentVariableIntValue("COLUMNS", &ok);
    if (isatty(STDOUT_FILENO)) {
        winsize size{};
        // A size the terminal reports wins over COLUMNS; a reported 0 counts as unknown and falls
        // back to COLUMNS or 80.
        if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
            return size.ws_col;
        return ok && columns > 0 ? columns : 80;
    }
    return ok && columns > 0 ? columns : 0;
}

} // namespace quarn::terminal
