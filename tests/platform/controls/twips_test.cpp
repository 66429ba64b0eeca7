// Twips to pixels and back.
#include "platform/controls/twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Lets its tests run only where the primary screen has 96 dpi, as their numbers depend on it: 1440
// twips to the inch make 1440 / 96 = 15 per pixel. Elsewhere SetUp skips and the test body does
// not run.
class TwipsAt96Dpi : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const QScreen *screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        if (qRound(screen->logicalDotsPerInchX()) != 96)
            GTEST_SKIP() << "the test screen is not at 96 dpi";
    }
    QWidget widget;
};

TEST_F(TwipsAt96Dpi, FifteenTwipsArePixel)
{
    EXPECT_FLOAT_EQ(twips::perPixel(&widget), 15.0f);
    // A null widget is accepted and must give the same ratio here.
    EXPECT_FLOAT_EQ(twips::perPixel(nullptr), 15.0f);
    EXPECT_FLOAT_EQ(twips::fromPixels(&widget, 413), 6195.0f);
}

struct RoundingCase
{
    const char *name;
    float twips;
    int pixels;
};

// Adds the parameter to the existing fixture, so the 96 dpi condition holds for these cases too.
class TwipsRounding : public TwipsAt96Dpi, public ::testing::WithParamInterface<RoundingCase>
{
};

TEST_P(TwipsRounding, RoundsToNearestPixel)
{
    EXPECT_EQ(twips::toPixels(&widget, GetParam().twips), GetParam().pixels);
}

// At 15 twips per pixel, 22 is about 1.47 pixels and gives 1, 23 is about 1.53 and gives 2, and
// 7.5 is exactly half and gives 1. A quarter of 5295 is 1323.75 twips or 88.25 pixels, so 88. 1e30
// is beyond any int and stops at Qt's largest widget size.
INSTANTIATE_TEST_SUITE_P(Controls, TwipsRounding,
                         ::testing::Values(RoundingCase{"Zero", 0, 0}, RoundingCase{"Exact", 6195, 413},
                                           RoundingCase{"JustBelowHalf", 22, 1}, RoundingCase{"JustAboveHalf", 23, 2},
                                           RoundingCase{"HalfRoundsAway", 7.5f, 1},
                                           RoundingCase{"QuarterOfDesignWidth", 5295.0f / 4, 88},
                                           RoundingCase{"Negative", -30, -2},
                                           RoundingCase{"HugeIsClamped", 1e30f, QWIDGETSIZE_MAX}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
