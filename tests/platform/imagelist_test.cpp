/*
 * Checks that an ImageList brings added pictures to its own size, finds them by exact key, and
 * keeps its size when a new one is refused. Pictures are plain colour fills, so that one pixel
 * read back tells which picture was returned.
 */
#include "controlstesting.h"

#include "platform/error.h"
#include "platform/controls/imagelist.h"

#include <QPixmap>

#include <gtest/gtest.h>

using namespace platform;

namespace {

TEST(ImageList, ScalesPicturesToItsSize)
{
    ImageList images;
    images.setImageHeight(32);
    images.setImageWidth(32);
    QPixmap small(16, 16);
    small.fill(Qt::blue);
    // Neither square nor smaller than the list in both directions: 48x20 must still come back as
    // 32x32.
    QPixmap wide(48, 20);
    wide.fill(Qt::green);
    images.add(QStringLiteral("Refresh"), small);
    images.add(QStringLiteral("Del"), wide);

    EXPECT_EQ(images.count(), 2);
    EXPECT_EQ(images.picture(QStringLiteral("Refresh")).size(), QSize(32, 32));
    EXPECT_EQ(images.picture(QStringLiteral("Del")).size(), QSize(32, 32));
    EXPECT_EQ(images.picture(QStringLiteral("Refresh")).toImage().pixelColor(5, 5), QColor(Qt::blue));
}

TEST(ImageList, KeysAreExact)
{
    ImageList images;
    QPixmap red(16, 16);
    red.fill(Qt::red);
    QPixmap blue(16, 16);
    blue.fill(Qt::blue);
    images.add(QStringLiteral("Clear"), red);
    // The second key differs from the first only in case, so folding case would make the two
    // pictures collide.
    images.add(QStringLiteral("clear"), blue);

    EXPECT_TRUE(images.contains(QStringLiteral("Clear")));
    EXPECT_FALSE(images.contains(QStringLiteral("CLEAR")));
    EXPECT_EQ(images.picture(QStringLiteral("Clear")).toImage().pixelColor(0, 0), QColor(Qt::red));
    EXPECT_EQ(images.picture(QStringLiteral("clear")).toImage().pixelColor(0, 0), QColor(Qt::blue));
}

TEST(ImageList, FailedSizeChangeKeepsTheSize)
{
    ImageList images;
    images.setImageWidth(32);
    EXPECT_THROW(images.setImageWidth(0), Error);
    EXPECT_EQ(images.imageWidth(), 32);
    // The height was never set, so 16 is the default, untouched by both the accepted and the
    // refused width.
    EXPECT_EQ(images.imageHeight(), 16);
}

} // namespace
