// Tables that the host's command-line reports print on a terminal.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

namespace quarn::terminal {

// Columns a terminal gives the text: East Asian wide and full-width characters take two,
// combining marks none.
int displayWidth(QStringView text);

// Texts from the database go to a terminal: line breaks and tabs become blanks, control and
// direction-changing characters U+FFFD; nothing else changes.
QString printable(const QString &text);

// `text` cut to at most `width` columns, ending in "…" when anything was cut.
QString cut(const QString &text, int width);

// `text` broken into lines of at most `width` display cells (0: one line). Lines break at blanks
// (which go) and between two East Asian wide characters; a word of other characters (an option's
// name, a path) stays whole unless it alone is wider than a line; closing punctuation such as
// "，" or "）" never starts a line, opening punctuation never ends one.
QStringList wrap(const QString &text, int width);

// Whether a line may break between `before` and `after` where no blank is: next to an East Asian
// wide character, but not before closing punctuation nor after opening punctuation.
bool mayBreakBetween(char32_t before, char32_t after);

struct Column
{
    QString title;
    bool rightAligned = false;
    // Whether the column gives way (is cut with "…") before the last column gets too narrow.
    bool givesWay = false;
};

// The rows (one cell per column, already printable) as lines of a table: a header, a rule, then
// the rows. With `width` > 0 no line is wider: columns that give way are narrowed, the widest
// first, down to a few characters, until the last column has `enoughForLast` columns; then
// the last column is cut with "…" (and, on a very narrow terminal, the line itself).
QStringList formatTable(const QList<Column> &columns, const QList<QStringList> &rows, int width, int enoughForLast);

// The width --help is wrapped at: the terminal's when standard output is one, else $COLUMNS when
// set, else 80.
int helpWidth();

// The width to fit: the terminal's when standard output is one (else $COLUMNS or 80 there);
// otherwise $COLUMNS when set, or 0 (no limit).
int outputWidth();

} // namespace quarn::terminal
