// The module's command: which texts open the window, the administrator check, and what the host
// leaves in the window reference.
#include "support/modulefixture.h"

#include "platform/controls/form.h"
#include "platform/controls/listview.h"
#include "platform/controls/toolbar.h"
#include "platform/error.h"

#include <QApplication>

namespace {
const QString kRefusal = QStringLiteral("只有管理员可以使用用户登录管理器！");

// The name becomes part of the generated test name, so it must be unique in the list and made of
// letters, digits or underscores.
struct CommandCase
{
    const char *name;
    // Null selects the text with an embedded NUL, which a NUL-terminated literal alone cannot
    // convey.
    const char16_t *command;
    bool opens;
};
} // namespace

class CommandText : public ModuleTest, public ::testing::WithParamInterface<CommandCase>
{};

TEST_P(CommandText, OpensOnlyForSpyInAnyCaseAndNothingElse)
{
    const auto &c = GetParam();
    // The explicit length 4 keeps the NUL as a character of the text: S, P, Y, NUL. Without it
    // fromUtf16 would stop at the NUL and yield plain "SPY", which does open the window.
    const QString text = c.command ? QString::fromUtf16(c.command) : QString::fromUtf16(u"SPY\0", 4);
    const host::Variant result = module->onCommand(7, text, 9);
    EXPECT_TRUE(result.isEmpty());
    EXPECT_EQ(host.shownChildren.size(), c.opens ? 1u : 0u);
    // A text that is not the command is ignored silently, unlike a refused user, who gets a
    // message.
    if (!c.opens) {
        EXPECT_TRUE(host.messages.empty());
    }
    EXPECT_EQ(host.liveObjects(), 0);
}

// The full-width letters are separate code points that case folding does not turn into ASCII, so
// they must not match. The lambda names each instance after its case, as in
// Commands/CommandText.OpensOnlyForSpyInAnyCaseAndNothingElse/Upper.
INSTANTIATE_TEST_SUITE_P(Commands, CommandText,
                         ::testing::Values(CommandCase{"Upper", u"SPY", true}, CommandCase{"Lower", u"spy", true},
                                           CommandCase{"Mixed", u"Spy", true}, CommandCase{"LeadingBlank", u" SPY", false},
                                           CommandCase{"TrailingBlank", u"SPY ", false},
                                           CommandCase{"MoreAfter", u"SPYX", false}, CommandCase{"Empty", u"", false},
                                           CommandCase{"Shorter", u"SP", false},
                                           CommandCase{"FullWidth", u"ＳＰＹ", false},
                                           CommandCase{"EmbeddedNul", nullptr, false}),
                         [](const auto &info) { return std::string(info.param.name); });

struct UserCase
{
    const char *name;
    const char16_t *user;
};

class NonAdministrator : public ModuleTest, public ::testing::WithParamInterface<UserCase>
{};

TEST_P(NonAdministrator, IsRefusedWithTheMessageAndGetsNoWindow)
{
    // Set before the command, because the refusal depends on the user the host reports while the
    // command runs.
    host.userId = QString::fromUtf16(GetParam().user);
    command();
    // ASSERT stops the test here when there is no message; the lines below index the first one.
    ASSERT_EQ(host.messages.size(), 1u);
    EXPECT_EQ(host.messages[0].text, kRefusal);
    EXPECT_EQ(host.messages[0].buttons, 0);
    // The caption is optional: the module must pass none at all, which is not the same as passing
    // an empty one.
    EXPECT_FALSE(host.messages[0].caption);
    EXPECT_TRUE(host.shownChildren.empty());
    EXPECT_TRUE(host.statements.empty());
    EXPECT_EQ(host.liveObjects(), 0);
}

// One GUID in lower case, in braces and with a trailing blank: each spelling is refused, so the id
// must not be normalised before it is compared.
INSTANTIATE_TEST_SUITE_P(
    Users, NonAdministrator,
    ::testing::Values(UserCase{"LowerCase", u"5b7f2c69-d1e7-4b25-8e3a-6c29f07b5d14"},
                      UserCase{"Braces", u"{5B7F2C69-D1E7-4B25-8E3A-6C29F07B5D14}"},
                      UserCase{"TrailingBlank", u"5B7F2C69-D1E7-4B25-8E3A-6C29F07B5D14 "},
                      UserCase{"Operator", u"A01"}, UserCase{"Empty", u""}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(ModuleTest, TwoSpyCommandsPassTheSameWindowAndAClosedOneLoadsAnew)
{
    command();
    command();
    ASSERT_EQ(host.shownChildren.size(), 2u);
    EXPECT_EQ(host.shownChildren[0], host.shownChildren[1]);
    EXPECT_EQ(host.pictureRequests.size(), 3) << "loaded once";
    EXPECT_EQ(host.pictureRequests, (QStringList{"26/3/0x0", "24/3/0x0", "ICO_CLEARPAR/3/0x0"}));

    // QPointer turns null when the form is deleted, so it can be tested after the close where a
    // raw pointer would dangle.
    QPointer<platform::Form> first = host.shownChildren[0];
    first->close();
    // Deferred deletions wait for an event loop, and none runs here, so they are delivered by hand
    // before the check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(first.isNull()) << "a closed window goes";

    command();
    ASSERT_EQ(host.shownChildren.size(), 3u);
    EXPECT_EQ(host.shownChildren[2]->state(), platform::Form::State::Loaded);
    // Three requests from the first load plus three from the new window's own load.
    EXPECT_EQ(host.pictureRequests.size(), 6) << "the new window loads anew";
    EXPECT_EQ(host.liveObjects(), 0);
}

TEST_F(ModuleTest, AFailingPictureLoadReachesTheHostWithTheListUnfilled)
{
    host.picture = [](const QString &id) -> QPixmap {
        // "24" is the second picture requested, after "26", so the load fails with one picture
        // already delivered.
        if (id == QLatin1String("24"))
            platform::raise(326, QStringLiteral("Loader"), QStringLiteral("no such picture"));
        QPixmap p(32, 32);
        p.fill(Qt::red);
        return p;
    };
    // A host that adopts the window and keeps it when its load fails.
    QWidget frame;
    host.showChild = [&](QPointer<platform::Form> &w) {
        // The parent owns the window before the load throws, which keeps it alive for the checks
        // after the catch.
        w->setParent(&frame);
        w->showForm();
    };
    try {
        command();
        FAIL() << "the failing load must reach OnCommand's caller";
    } catch (const platform::Error &e) {
        EXPECT_EQ(e.number(), 326);
        EXPECT_EQ(e.description(), QStringLiteral("no such picture"));
    }
    ASSERT_EQ(host.shownChildren.size(), 1u);
    ASSERT_TRUE(host.shownChildren[0]);
    EXPECT_EQ(host.shownChildren[0]->state(), platform::Form::State::LoadFailed);
    EXPECT_TRUE(host.statements.empty()) << "the list is never filled";
    EXPECT_EQ(list()->count(), 0);
    // No button may carry an image, even though one picture loaded before the failure.
    for (const auto &key : toolbar()->buttonKeys())
        EXPECT_TRUE(toolbar()->buttonImage(key).isEmpty()) << key.toStdString();
    EXPECT_EQ(host.liveObjects(), 0);
}

TEST_F(ModuleTest, ANullPictureAlsoEndsTheLoad)
{
    host.picture = [](const QString &) { return QPixmap(); };
    EXPECT_THROW(command(), platform::Error);
    EXPECT_TRUE(host.statements.empty());
}

TEST_F(ModuleTest, WhatShowChildLeavesBecomesTheInstanceAndMustBeAManagerWindow)
{
    // The host swaps in a window of another kind: storing it fails and reaches the host.
    QWidget parent;
    struct OtherForm : platform::Form
    {
        void onLoad() override {}
    };
    auto *other = new OtherForm;
    // The parent owns this form and deletes it when the test ends, so the module must not.
    other->setParent(&parent);
    // The parameter is a reference, so the assignment replaces what the module finds once
    // ShowChild returns.
    host.showChild = [&](QPointer<platform::Form> &w) { w = other; };
    try {
        command();
        FAIL();
    } catch (const platform::Error &e) {
        EXPECT_EQ(e.number(), platform::errc::TypeMismatch);
    }

    // The host leaves no window: the module then has none (the one it offered, adopted by nobody,
    // is deleted), and the next command makes a new one.
    QPointer<platform::Form> firstOffered;
    host.showChild = [&](QPointer<platform::Form> &w) {
        // Copied before the reference is cleared: clearing a QPointer deletes nothing, so a null
        // copy afterwards shows that the window itself was deleted.
        firstOffered = w;
        w = nullptr;
    };
    command();
    EXPECT_TRUE(firstOffered.isNull());
    host.showChild = nullptr;
    command();
    ASSERT_TRUE(host.shownChildren.back());
    EXPECT_EQ(host.shownChildren.back()->state(), platform::Form::State::Loaded);
}

TEST_F(ModuleTest, AHostCallThatFailsReachesTheHost)
{
    host.showChild = [](QPointer<platform::Form> &) { platform::raise(9, QStringLiteral("MainWindow"), QStringLiteral("cannot adopt")); };
    try {
        command();
        FAIL();
    } catch (const platform::Error &e) {
        EXPECT_EQ(e.number(), 9);
        // The host's own source name must arrive unchanged, not replaced by one of the module's.
        EXPECT_EQ(e.source(), QStringLiteral("MainWindow"));
    }
    EXPECT_EQ(host.liveObjects(), 0);
}
