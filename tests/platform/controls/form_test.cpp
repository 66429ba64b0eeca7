// The form lifecycle: load once, failing loads, resize and activation.
#include "controlstesting.h"

#include "platform/error.h"
#include "platform/controls/form.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

using namespace platform;

namespace {

// A form that counts its lifecycle calls; each step can be given extra work.
class ProbeForm : public Form
{
public:
    int loads = 0;
    int resizes = 0;
    // Counted apart from resizes, so that a resize arriving too early is told from the one
    // expected after the load.
    int resizesDuringLoad = 0;
    int activations = 0;
    // Receives the form itself, so a lambda written before the load can resize it from within
    // onLoad. Left empty, the load does nothing more than count.
    std::function<void(ProbeForm &)> loadWork;
    std::function<void()> resizeWork;

protected:
    void onLoad() override
    {
        ++loads;
        if (loadWork)
            loadWork(*this);
    }
    void onResize() override
    {
        ++resizes;
        // Relies on the form being in the Loading state for as long as onLoad runs.
        if (state() == State::Loading)
            ++resizesDuringLoad;
        if (resizeWork)
            resizeWork();
    }
    void onActivate() override { ++activations; }
};

// close() only posts the deletion, and no event loop runs in these tests to deliver it. The null
// receiver means the posted deletions of all objects are carried out.
void processDeferredDeletes()
{
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(Form, LoadsOnceThenShows)
{
    // Allocated on the heap because the form deletes itself on close by default; the QPointer
    // turns null once it is gone.
    QPointer<ProbeForm> form = new ProbeForm;
    EXPECT_EQ(form->state(), Form::State::Unloaded);
    EXPECT_TRUE(form->testAttribute(Qt::WA_DeleteOnClose));

    form->showForm();
    form->showForm();
    EXPECT_EQ(form->loads, 1);
    EXPECT_EQ(form->state(), Form::State::Loaded);
    EXPECT_TRUE(form->isVisible());
    delete form;
}

TEST(Form, FailingLoadRaisesAndStaysHidden)
{
    ProbeForm form;
    // The form lives on the stack, so Qt must not delete it when it closes.
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.loadWork = [](ProbeForm &) { platform::raise(errc::InvalidPicture, QStringLiteral("Form_Load")); };

    try {
        form.showForm();
        FAIL() << "the load error did not reach the caller";
    } catch (const Error &error) {
        EXPECT_EQ(error.number(), errc::InvalidPicture);
    }
    EXPECT_EQ(form.state(), Form::State::LoadFailed);
    EXPECT_FALSE(form.isVisible());
    // The resize that normally follows a load must not run after a failed one.
    EXPECT_EQ(form.resizes, 0);

    // A half-loaded form is not loaded a second time.
    EXPECT_THROW(form.showForm(), Error);
    EXPECT_EQ(form.loads, 1);
    EXPECT_FALSE(form.isVisible());
}

TEST(Form, ResizesAfterLoadOnly)
{
    ProbeForm form;
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    // Resizing from within the load must reach onResize only once the load is over.
    form.loadWork = [](ProbeForm &self) { self.resizeClientTwips(6195, 3825); };

    form.showForm();
    EXPECT_EQ(form.resizesDuringLoad, 0);
    EXPECT_EQ(form.resizes, 1); // the one that follows the load
    EXPECT_FLOAT_EQ(form.scaleWidth(), 6195);
    EXPECT_FLOAT_EQ(form.scaleHeight(), 3825);

    form.resizeClientTwips(3000, 1500);
    EXPECT_EQ(form.resizes, 2);
    EXPECT_FLOAT_EQ(form.scaleWidth(), 3000);
    EXPECT_FLOAT_EQ(form.scaleHeight(), 1500);
    // At 15 twips to the pixel, 3000 x 1500 twips make 200 x 100 pixels. The size used in the
    // load, 6195 x 3825, is 413 x 255 pixels, also whole, so the scale values come back unrounded.
    EXPECT_EQ(form.size(), QSize(200, 100));
}

TEST(Form, ErrorInResizeIsLoggedNotPassedOn)
{
    ProbeForm form;
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    form.showForm();
    // Set after showForm, so the resize that follows the load has already passed without an error.
    form.resizeWork = [] { platform::raise(errc::Overflow, QStringLiteral("Form_Resize")); };

    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("Form::onResize: error 6"));
    EXPECT_NO_THROW(form.resize(300, 200));
    // One resize from showing and one from the call above: the probe counts before it raises.
    EXPECT_EQ(form.resizes, 2);
}

TEST(Form, ActivationAfterLoad)
{
    ProbeForm form;
    form.setAttribute(Qt::WA_DeleteOnClose, false);
    // Activation before the load must be dropped, not kept for later: the count is 1, not 2, after
    // the next notification.
    form.notifyActivated();
    EXPECT_EQ(form.activations, 0);

    form.showForm();
    form.notifyActivated();
    EXPECT_EQ(form.activations, 1);

    // Qt's own activation event has to lead to the same handler as notifyActivated. sendEvent
    // delivers it at once, so the count can be read straight away.
    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&form, &activate);
    EXPECT_EQ(form.activations, 2);
}

TEST(Form, ChildFormIsActivatedByItsHostOnly)
{
    QWidget host;
    // Owned by the host once it is the parent, and deleted with it at the end of the test.
    auto *form = new ProbeForm;
    form->setParent(&host);
    form->showForm();
    host.show();

    QEvent activate(QEvent::WindowActivate);
    QCoreApplication::sendEvent(&host, &activate); // reaches the visible children too
    EXPECT_EQ(form->activations, 0);
    form->notifyActivated();
    EXPECT_EQ(form->activations, 1);
}

TEST(Form, CloseUnloadsAndDeletes)
{
    QPointer<ProbeForm> form = new ProbeForm;
    form->showForm();
    QSignalSpy unloaded(form.data(), &Form::unloaded);

    EXPECT_TRUE(form->close());
    EXPECT_EQ(unloaded.count(), 1);
    // The form outlives close() until the deferred deletion is delivered, so its state can still
    // be read here.
    ASSERT_FALSE(form.isNull());
    EXPECT_EQ(form->state(), Form::State::Unloaded);
    processDeferredDeletes();
    EXPECT_TRUE(form.isNull());
}

} // namespace
