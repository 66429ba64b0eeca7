// The statement shaper on any text (UTF-8): on both engines it must decide exactly as its
// previous implementation did, and each shape must read back as the statement: its values put
// back as literals give the text as it was written.
#include "fuzzcheck.h"
#include "shapecheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString sql = fuzzcheck::utf8(data, size);
    const QString problems = shapecheck::problems(sql);
    fuzzcheck::check(problems.isEmpty(), "the shaper's result", problems + QStringLiteral("\nstatement: ") + sql);
    return 0;
}
