// Identities in their registry form, and everything else refused.
#include "platform/com/guid.h"

#include <gtest/gtest.h>

using platform::Guid;

TEST(Guid, RoundTripsRegistryFormInUpperCase)
{
    // Lower-case input shows both halves of the rule: parsing takes either case, while toString
    // writes capitals.
    const auto g = Guid::parse(u"{055a7d3d-2b5c-457d-b313-095213f3d48e}");
    ASSERT_TRUE(g);
    EXPECT_EQ(g->toString(), QStringLiteral("{055A7D3D-2B5C-457D-B313-095213F3D48E}"));
    EXPECT_EQ(*g, Guid::fromLiteral("{055A7D3D-2B5C-457D-B313-095213F3D48E}"));
    // Only the last digit differs, E against F, so a comparison that skipped the final byte would
    // fail here.
    EXPECT_NE(*g, Guid::fromLiteral("{055A7D3D-2B5C-457D-B313-095213F3D48F}"));
}

TEST(Guid, RefusesEverythingButTheRegistryForm)
{
    const char16_t *bad[] = {
        u"",
        u"055A7D3D-2B5C-457D-B313-095213F3D48E",   // no braces
        u"{055A7D3D-2B5C-457D-B313-095213F3D48}",  // one digit short
        u"{055A7D3D-2B5C-457D-B313-095213F3D48EE}",
        u"{055A7D3D2B5C-457D-B313-095213F3D48EE}", // hyphen missing
        u"{055A7D3D-2B5C-457D-B313-095213F3D48G}", // not hex
        u"{055A7D3D-2B5C-457D-B313-095213F3D4\u0668E}",
        u" {055A7D3D-2B5C-457D-B313-095213F3D48E}",
    };
    // The refused text is streamed into the message because the loop would otherwise not tell
    // which entry was accepted.
    for (const auto *text : bad)
        EXPECT_FALSE(Guid::parse(QString::fromUtf16(text))) << QString::fromUtf16(text).toStdString();
}
