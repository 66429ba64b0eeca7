// Toolbars: buttons by key with captions, hints, pictures and clicks.
#include "controlstesting.h"

#include "platform/error.h"
#include "platform/controls/imagelist.h"
#include "platform/controls/toolbar.h"
#include "platform/controls/twips.h"

#include <QAccessible>
#include <QAction>
#include <QPixmap>
#include <QResizeEvent>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace platform;

namespace {

// A parent that records where its toolbar is when its own resizeEvent runs, as a form's layout
// pass reads the toolbar there.
class RecordingParent : public QWidget
{
public:
    // A null rectangle until a resize event finds a toolbar. After that it holds the geometry seen
    // during the latest such event, which need not be the current one.
    QRect toolbarAtResize;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (auto *toolbar = findChild<Toolbar *>())
            toolbarAtResize = toolbar->geometry();
    }
};

QPixmap solidPixmap(Qt::GlobalColor color)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(color);
    return pixmap;
}

// Each test gets three buttons and an image list that is filled but not attached. Tests that need
// pictures attach it themselves, so the others see a toolbar without any.
class ToolbarTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        parent.resize(413, 255);
        toolbar = new Toolbar(&parent);
        toolbar->setObjectName(QStringLiteral("Toolbar1"));
        toolbar->addButton(QStringLiteral("Refresh"), QStringLiteral("刷新"), QStringLiteral("刷新"));
        toolbar->addButton(QStringLiteral("Delete"), QStringLiteral("删除"), QStringLiteral("强行删除登录信息"));
        toolbar->addButton(QStringLiteral("Clear"), QStringLiteral("清空"), QStringLiteral("清空"));
        images.setImageHeight(32);
        images.setImageWidth(32);
        images.add(QStringLiteral("Refresh"), solidPixmap(Qt::green));
        // This key differs from the button's key, Delete, so a test can tell the picture lookup
        // from the button lookup.
        images.add(QStringLiteral("Del"), solidPixmap(Qt::red));
        images.add(QStringLiteral("Clear"), solidPixmap(Qt::blue));
        // Qt holds back the resize event of a hidden widget until it is shown. The docking tests
        // need it shown, so that a later resize runs resizeEvent before they compare.
        parent.show();
    }

    QToolButton *buttonWidget(const QString &key)
    {
        return qobject_cast<QToolButton *>(toolbar->widgetForAction(toolbar->button(key)));
    }

    // Declared before the parent and so destroyed after it: the toolbar goes with its parent while
    // the image list it was given still exists.
    ImageList images;
    RecordingParent parent;
    Toolbar *toolbar = nullptr;
};

TEST_F(ToolbarTest, ButtonsKeepKeysCaptionsAndHints)
{
    EXPECT_EQ(toolbar->buttonKeys(), QStringList({"Refresh", "Delete", "Clear"}));
    QAction *remove = toolbar->button(QStringLiteral("Delete"));
    EXPECT_EQ(remove->text(), QStringLiteral("删除"));
    EXPECT_EQ(remove->toolTip(), QStringLiteral("强行删除登录信息"));
    EXPECT_EQ(toolbar->toolButtonStyle(), Qt::ToolButtonTextUnderIcon);
}

TEST_F(ToolbarTest, AccessibleNameIsTheCaption)
{
    for (const QString &key : toolbar->buttonKeys()) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(buttonWidget(key));
        ASSERT_NE(accessible, nullptr) << qPrintable(key);
        EXPECT_EQ(accessible->text(QAccessible::Name), toolbar->button(key)->text()) << qPrintable(key);
    }
}

TEST_F(ToolbarTest, PicturesComeFromTheImageListAtItsSize)
{
    toolbar->setImageList(&images);
    toolbar->setButtonImage(QStringLiteral("Delete"), QStringLiteral("Del"));

    EXPECT_EQ(toolbar->iconSize(), QSize(32, 32));
    EXPECT_EQ(toolbar->buttonImage(QStringLiteral("Delete")), QStringLiteral("Del"));
    // The list holds a picture named Refresh too, but a button shows none until one is assigned to
    // it; equal names are not enough.
    EXPECT_EQ(toolbar->buttonImage(QStringLiteral("Refresh")), QString());
    const QImage shown = toolbar->button(QStringLiteral("Delete"))->icon().pixmap(32, 32).toImage();
    // The source picture is 16 by 16, so its last index is 15. Red at (16, 16) therefore needs a
    // picture enlarged for the list's size of 32 by 32.
    EXPECT_EQ(shown.pixelColor(16, 16), QColor(Qt::red));
    EXPECT_TRUE(toolbar->button(QStringLiteral("Refresh"))->icon().isNull());
}

TEST_F(ToolbarTest, UserClickAndSimulatedClickEmitTheKey)
{
    QSignalSpy clicks(toolbar, &Toolbar::buttonClick);
    QTest::mouseClick(buttonWidget(QStringLiteral("Clear")), Qt::LeftButton);
    toolbar->click(QStringLiteral("Delete"));

    ASSERT_EQ(clicks.count(), 2);
    EXPECT_EQ(clicks.at(0).at(0).toString(), QStringLiteral("Clear"));
    EXPECT_EQ(clicks.at(1).at(0).toString(), QStringLiteral("Delete"));
}

TEST_F(ToolbarTest, DisabledButtonDoesNotClick)
{
    QSignalSpy clicks(toolbar, &Toolbar::buttonClick);
    toolbar->button(QStringLiteral("Refresh"))->setEnabled(false);
    toolbar->click(QStringLiteral("Refresh"));
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(ToolbarTest, ErrorInAClickHandlerStaysInside)
{
    // The handler throws while the signal is being emitted. The click has to end the error itself,
    // because Qt does not support exceptions that leave a slot through the signal.
    QObject::connect(toolbar, &Toolbar::buttonClick, [](const QString &) {
        platform::raise(errc::ObjectNotSet, QStringLiteral("handler"));
    });
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Toolbar::buttonClick: error 91"));
    EXPECT_NO_THROW(toolbar->click(QStringLiteral("Refresh")));
}

TEST_F(ToolbarTest, DockedAtTopSpanningParentWidth)
{
    EXPECT_EQ(toolbar->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(toolbar->width(), 413);

    parent.resize(640, 300);
    // Only the width follows the parent. The height stays at the toolbar's own size hint, whatever
    // the parent's height of 300.
    EXPECT_EQ(toolbar->geometry(), QRect(0, 0, 640, toolbar->sizeHint().height()));
    // Already in place when the parent's own resize handler runs.
    EXPECT_EQ(parent.toolbarAtResize, toolbar->geometry());

    // Shrinking counts as well: the width must go down to 120 and not stop at what the buttons
    // would like to have.
    parent.resize(120, 300);
    EXPECT_EQ(toolbar->geometry().topLeft(), QPoint(0, 0));
    EXPECT_EQ(toolbar->width(), 120);
}

TEST_F(ToolbarTest, HeightFollowsThePictureSize)
{
    // Read before the list is attached, since the pictures change the height this is compared
    // with.
    const int withoutPictures = toolbar->height();
    toolbar->setImageList(&images);
    toolbar->setButtonImage(QStringLiteral("Refresh"), QStringLiteral("Refresh"));

    EXPECT_GT(toolbar->height(), withoutPictures);
    EXPECT_GE(toolbar->height(), 32);
    EXPECT_FLOAT_EQ(toolbar->heightTwips(), twips::fromPixels(toolbar, toolbar->height()));
    // The taller height has to be in place when the parent's handler runs, not just after a later
    // layout pass.
    parent.resize(500, 300);
    EXPECT_EQ(parent.toolbarAtResize.height(), toolbar->height());
}

} // namespace
