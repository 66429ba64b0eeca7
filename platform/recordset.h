// The recordset interface: rows read forward with fields by name or position, as a database
// connection hands them to a module.
#pragma once

#include "variant.h"

namespace platform {

// Rows read forward, as a database connection hands them out. The cursor starts on the first row
// (or at the end when there is none). Every operation may raise an Error.
class IRecordset : public IUnknown
{
public:
    static constexpr Guid iid = Guid::fromLiteral("{00000556-0000-0010-8000-00AA006D2EA4}");

    enum State : std::int32_t { Closed = 0, Open = 1 };

    // True when the cursor stands past the last row (at once, for a recordset with no rows).
    virtual bool eof() const = 0;
    virtual void moveFirst() = 0;
    virtual void moveNext() = 0;

    virtual int fieldCount() const = 0;
    // The value of the current row's column, by name (letter case ignored, as engines differ in
    // the case they report) or by zero-based position. An absent value reads as Null. An unknown
    // name or a position out of range raises 3265; no current row raises 3021.
    virtual Variant field(const QString &name) const = 0;
    virtual Variant field(int position) const = 0;

    virtual std::int32_t state() const = 0;
    virtual void close() = 0;

protected:
    ~IRecordset() = default;
};

} // namespace platform
