// The host's SQL formatter: %d and %s filled from arguments, text quotes doubled, so that values
// never change what a statement does.
#pragma once

#include "host/hostinterfaces.h"

#include <array>
#include <vector>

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

private:
    // A pattern read once: its runs of plain text and its placeholders, in order. A module
    // formats the same few patterns once per row. Kept per formatter, which (as every host
    // object) is used on its host's thread only.
    struct Piece
    {
        qsizetype from, size;
        char16_t placeholder; // 'd' or 's' (the two characters at `from`); 0 for a run of text
    };
    struct ReadPattern
    {
        QString pattern; // holds the characters, so that their address names them
        std::vector<Piece> pieces;
    };
    const ReadPattern &read(const QString &pattern);

    std::array<ReadPattern, 4> m_read;
    std::size_t m_nextSlot = 0;
};

} // namespace quarn::data
