// One statement's result as the data layer's tests compare it: the number of columns and every
// cell (type and value), or the error's description; and a readable form of it.
#pragma once

#include "host/hostinterfaces.h"

#include "platform/variant.h"

#include <QString>

#include <optional>
#include <string>
#include <vector>

struct StatementOutcome
{
    int columns = 0;
    std::vector<platform::Variant> cells;
    std::optional<QString> error;
};

// Runs `sql` as text on `connection` and reads its result to the end, cells row after row by
// position (names are for the tests that compare through field(name) themselves).
StatementOutcome outcomeOf(host::IDatabaseConnection &connection, const QString &sql);

// "N columns: [type]value …", or "error: …": equal exactly when the outcomes are.
std::string shown(const StatementOutcome &outcome);
