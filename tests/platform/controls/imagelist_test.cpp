// Image lists: pictures at the list's size, exact keys, and a refused size change.
#include "controlstesting.h"

#include "platform/error.h"
#include "platform/controls/imagelist.h"

#include <QPixmap>

#include <gtest/gtest.h>

using namespace platform;

namespace {

QPixmap solidPixmap(QSize size, Qt::GlobalColor color)
{
    QPixmap pixmap(size);
    pixmap.fill(color);
    return pixmap;
}

TEST(ImageList, ScalesPicturesToItsSize)
{
    ImageList images;
    // The size is set while the list is empty, since it cannot be changed once a picture is in.
    images.setImageHeight(32);
    images.setImageWidth(32);
    images.add(QStringLiteral("Refresh"), solidPixmap({16, 16}, Qt::blue));
    // 48 x 20 is not square, yet 32 x 32 is expected: the picture is stretched to the list's size
    // without keeping its proportions.
    images.add(QStringLiteral("Del"), solidPixmap({48, 20}, Qt::green));

    EXPECT_EQ(images.count(), 2);
    EXPECT_EQ(images.picture(QStringLiteral("Refresh")).size(), QSize(32, 32));
    EXPECT_EQ(images.picture(QStringLiteral("Del")).size(), QSize(32, 32));
    EXPECT_EQ(images.picture(QStringLiteral("Refresh")).toImage().pixelColor(5, 5), QColor(Qt::blue));
}

TEST(ImageList, KeysAreExact)
{
    ImageList images;
    images.add(QStringLiteral("Clear"), solidPixmap({16, 16}, Qt::red));
    // Differs from the first key by case only, so it is no duplicate. The two colours show that
    // each key finds its own picture.
    images.add(QStringLiteral("clear"), solidPixmap({16, 16}, Qt::blue));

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
    // The refused 0 must leave the earlier 32 in place, so the value is checked before it is
    // stored.
    EXPECT_EQ(images.imageWidth(), 32);
    // The height was never set: 16 is the default, and changing the width does not touch it.
    EXPECT_EQ(images.imageHeight(), 16);
}

} // namespace
