// The statement shaper on any text (UTF-8): on both engines it must decide exactly as its
// previous implementation did, and each shape must read back as the statement: its values put
// back as literals give the text as it was written.
#include "fuzzcheck.h"
#include "shapecheck.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString input = fuzzcheck::utf8(data, size);
    // Up to a NUL, a statement; after it, a literal put in place of each of its values in turn,
    // which the connection's reshaping must read as shaping afresh does.
    const qsizetype nul = input.indexOf(QChar(u'\0'));
    const QString sql = nul < 0 ? input : input.left(nul);
    const QString problems = shapecheck::problems(sql);
    fuzzcheck::check(problems.isEmpty(), "the shaper's result", problems + QStringLiteral("\nstatement: ") + sql);
    if (nul >= 0)
        if (const auto shape = quarn::data::shapeOf(sql, quarn::data::Engine::Sqlite))
            for (std::size_t i = 0; i < shape->spans.size(); ++i) {
                const QString other = shapecheck::withLiteral(sql, *shape, i, QStringView(input).mid(nul + 1));
                const QString d = shapecheck::reshapeProblems(sql, other);
                fuzzcheck::check(d.isEmpty(), "reshaping", d);
            }
    return 0;
}
