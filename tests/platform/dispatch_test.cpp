// Late-bound calls by name.
#include "platform/com/dispatch.h"
#include "platform/error.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(LateBinding, CallsByNameIgnoringCaseAndRaises438ForUnknownNames)
{
    int calls = 0;
    const auto object = makeObject<DispatchObject>(std::map<QString, DispatchObject::Method>{
        {QStringLiteral("RecalcLayout"), [&](const VariantList &) { ++calls; return Variant(); }}});
    // The call starts from a plain IUnknown, so callByName has to find the late-bound side of the
    // object itself.
    const ComPtr<IUnknown> unknown = object.query<IUnknown>();

    callByName(unknown, QStringLiteral("RecalcLayout"));
    callByName(unknown, QStringLiteral("recalclayout"));
    EXPECT_EQ(calls, 2);

    try {
        // "Recalc" is the beginning of a registered name, so matching by prefix would call the
        // method here instead of raising.
        callByName(unknown, QStringLiteral("Recalc"));
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.number(), errc::MethodNotSupported);
        EXPECT_EQ(e.description(), QStringLiteral("Object doesn't support this property or method"));
    }
    try {
        // The name is one that the object above answers to, so the error comes from the empty
        // pointer alone.
        callByName(ComPtr<IUnknown>(), QStringLiteral("RecalcLayout"));
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.number(), errc::ObjectNotSet);
    }
}
