// Reads a statement's whole result into a value that tests compare and print.
#include "statementoutcome.h"

#include "platform/error.h"
#include "platform/recordset.h"

// Turns a statement's result, or the platform::Error it raised, into a plain value and prints that
// value for comparison. Cells lie in one flat list, so with 2 columns row 1 starts at index 2.
StatementOutcome outcomeOf(host::IDatabaseConnection &connection, const QString &sql)
{
    StatementOutcome out;
    try {
        const auto rs = connection.execute(sql, host::IDatabaseConnection::Text);
        // A statement without a result set leaves no open recordset, so the outcome stays at 0
        // columns.
        if (rs->state() != platform::IRecordset::Open)
            return out;
        out.columns = rs->fieldCount();
        for (; !rs->eof(); rs->moveNext())
            for (int c = 0; c < rs->fieldCount(); ++c)
                out.cells.push_back(rs->field(c));
    } catch (const platform::Error &e) {
        out.error = e.description();
    }
    return out;
}

std::string shown(const StatementOutcome &outcome)
{
    if (outcome.error)
        return "error: " + outcome.error->toStdString();
    std::string s = std::to_string(outcome.columns) + " columns:";
    // The type number keeps a Null apart from the text "Null".
    for (const platform::Variant &v : outcome.cells)
        s += " [" + std::to_string(int(v.type())) + "]" + (v.isNull() ? std::string("Null") : v.toText().toStdString());
    return s;
}
