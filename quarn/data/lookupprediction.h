#pragma once

// Guesses the statements a module is about to run while it reads a listing row by row and runs
// one lookup per row, so that a session on a distant server can send them ahead instead of
// waiting a round trip for each. It learns only from what runs: a reading statement one of whose
// literals is written exactly as a cell of the listing's current row (the row the module's cursor
// stands on) is taken as that row's lookup; the next rows' lookups are then the same text with
// their own cell written the same way. A guess is only ever used when the module's next statement
// has exactly its text, so a wrong guess costs time, never a wrong answer.

#include "bufferedrecordset.h"
#include "engine.h"
#include "statementshape.h"

#include "platform/recordset.h"

#include <QString>

#include <array>
#include <cstddef>

namespace quarn::data {

class LookupPrediction
{
public:
    explicit LookupPrediction(Engine engine) : m_engine(engine) {}

    // A result handed to the module: one of two rows or more is the listing it may read next.
    // True when guesses may follow at once: lookups were learned on an earlier listing, and this
    // one has the column they came from (a module refreshing its list reads it as before).
    bool handedOut(const platform::ComPtr<platform::IRecordset> &rows);

    // A statement that ran as written or from the statement cache, not from a guess, with its
    // shape. Learns from it; true when guesses for the rows after the current one may follow.
    bool ran(const QString &sql, const StatementShape &shape);

    // The statement expected for the next row not guessed yet: its text, and its shape (valid
    // until the next call); null when no guess can be made for it (no listing, its last row
    // passed, a value of a kind no lookup was seen for, or too many wrong guesses on this
    // listing).
    const StatementShape *next(QString &text);
    // The last guess that next() gave is not used: next() gives it again.
    void putBack();

    // The module ran another statement than the one guessed: no more guesses until it runs
    // one to learn from again.
    void missed();
    // Guesses stop (what was sent ahead was dropped for another reason) until the module runs
    // a statement to learn from again.
    void stop() { m_guessing = false; }

    // Lets go of the listing (the end of the event-loop turn); what was learned stays for the
    // next listing, where it is checked again by its first lookup.
    void release();

    // The kinds of value a listing's cell may hold, which a module may look up differently (a
    // whole number, a text of digits, one that merely looks like a number, any other text).
    enum class ValueKind : char { Integer, Digits, NumberLike, Empty, OtherText, None };
    static ValueKind kindOf(const BufferedRecordset::StoredCell &cell);

private:
    // How a cell is written into the statement: as a quoted text, or as a whole number.
    enum class Writing : char { Quoted, Decimal };
    static bool write(const BufferedRecordset::StoredCell &cell, Writing writing, QString &out);

    // How one kind of value is looked up: the statement around the literal, and the statement
    // and shape last seen, which the next guesses are reshaped from.
    struct Way
    {
        bool known = false;
        bool conflicted = false; // seen looked up in two ways: rows of this kind are not guessed
        QString before, after;
        Writing writing = Writing::Quoted;
        QString text;
        StatementShape shape;
        // The last guess made this way and its shape: the next one, which differs from it in
        // one literal, is reshaped from it in place.
        QString guessText;
        StatementShape guessShape;
    };
    bool sameWay(const Way &way, const QString &sql, qsizetype from, qsizetype to, Writing writing) const;

    Engine m_engine;
    platform::ComPtr<BufferedRecordset> m_listing;
    int m_column = -1;
    std::array<Way, std::size_t(ValueKind::None)> m_ways;
    std::size_t m_nextRow = 0;
    bool m_guessing = false;
    int m_misses = 0;
    QString m_written; // scratch for a cell as written
};

} // namespace quarn::data
