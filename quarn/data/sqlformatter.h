// The host's SQL formatter: %d and %s filled from arguments, text quotes doubled, so that values
// never change what a statement does.
#pragma once

#include "host/hostinterfaces.h"

namespace quarn::data {

// The host's statement formatter. In the pattern, "%d" takes the next argument as a whole
// number (exactly, 32-bit range), "%s" takes its text with every single quote doubled, and "%%"
// is one "%"; any other "%" stands for itself (so LIKE patterns need no escaping). There must be
// exactly one argument per placeholder: too few or too many raise an Error.
class SqlFormatter : public platform::Object<host::ISqlFormatter>
{
public:
    static platform::ComPtr<SqlFormatter> create() { return platform::makeObject<SqlFormatter>(); }

    QString formatSql(const QString &pattern, const platform::VariantList &args) override;
};

} // namespace quarn::data
