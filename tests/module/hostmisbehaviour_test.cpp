// What a host may do that the contract allows or cannot prevent: empty references, windows left,
// swapped or deleted in ShowChild, failing loads kept around, exceptions that are not the
// platform's, the module released or its window deleted inside the module's own message box, the
// module kept past the application object, unloaded while its window is open, called from
// another thread. The module in the fake host, on a real SQLite file; under the sanitizers a window
// that is never deleted shows as a leak and a freed one touched as an error.

#include "support/modulefixture.h"
#include "support/testdb.h"
#include "support/twolocks.h"

#include "platform/com/registry.h"
#include "platform/controls/form.h"
#include "platform/controls/listview.h"
#include "platform/controls/toolbar.h"
#include "platform/error.h"
#include "quarn/data/sqlformatter.h"

#include <QApplication>
#include <QProcess>

#include <dlfcn.h>

#include <map>
#include <memory>
#include <thread>

namespace {
using Rows = QList<QStringList>;
using Failure = fakehost::FakeHost::Failure;

constexpr int Ok = 1, Yes = 6;
const QString kNotSet = QStringLiteral("Object variable or With block variable not set");
const QString kDeleteLeadIn = QStringLiteral("删除用户登录信息时出现错误，可能的原因是:\r\n");
const QString kClearLeadIn = QStringLiteral("清除所有垃圾锁时出现错误，可能的原因是:\r\n");
const QString kDeleteCaption = QStringLiteral("删除信息错误！");
const QString kClearCaption = QStringLiteral("删除锁错误！");

// The host calls that hand back an object, and the name the module gives each in an error's source.
const std::map<QString, QString> kReferenceCalls = {
    {QStringLiteral("Environment"), QStringLiteral("HostApplication.Environment")},
    {QStringLiteral("Provider"), QStringLiteral("HostEnvironment.Provider")},
    {QStringLiteral("MainWindow"), QStringLiteral("HostEnvironment.MainWindow")},
    {QStringLiteral("Connection"), QStringLiteral("DataProvider.Connection")},
    {QStringLiteral("Execute"), QStringLiteral("DatabaseConnection.Execute")},
    {QStringLiteral("LayoutHost"), QStringLiteral("MainWindow.LayoutHost")},
};
bool handsBackAnObject(const QString &call) { return kReferenceCalls.count(call) != 0; }

// The two locks every test starts with, as the list shows them.
const Rows &kShown = twolocks::shown();
} // namespace

class HostMisbehaviour : public ModuleTest
{
protected:
    void SetUp() override
    {
        ModuleTest::SetUp();
        db = std::make_unique<TestDatabase>(quarn::data::Engine::Sqlite);
        twolocks::addLookups(*db);
        refill();
        fresh();
    }

    void refill() { twolocks::resetLocks(*db); }
    // No window, a fresh script, the test's SQLite file behind Provider.Connection.
    void fresh() { resetHost(db->provider()->connection()); }

    Rows shownRows() const
    {
        Rows rows;
        for (int r = 0; list() && r < list()->count(); ++r)
            rows << list()->rowTexts(r);
        return rows;
    }
    QStringList leftInTable() const
    {
        QStringList left;
        for (const auto &row : db->rows("select Computer from LogonInfo order by Computer"))
            left << row[0];
        return left;
    }
    int messagesWith(const QString &description) const
    {
        int n = 0;
        for (const auto &m : host.messages)
            n += m.text.endsWith(description);
        return n;
    }
    // Opens the manager with PC-01 selected and forgets what that took; `showChild`, when given,
    // stands for the host's adoption.
    void openSelected(std::function<void(QPointer<platform::Form> &)> showChild = nullptr)
    {
        fresh();
        refill();
        host.showChild = std::move(showChild);
        command();
        ASSERT_TRUE(window());
        ASSERT_EQ(shownRows(), kShown);
        list()->selectItem(list()->itemAt(0));
        host.messages.clear();
        host.statements.clear();
        host.hostCalls = 0;
        host.hostCallNames.clear();
    }

    std::unique_ptr<TestDatabase> db;
};

// Each call of the command and of the load it causes hands back an empty reference in turn. Up to
// the adoption the command fails with 91 naming the call; from the load's listing on, the listing
// reports it itself, with the rows before the failing one in the list.
TEST_F(HostMisbehaviour, EmptyReferencesInTheCommandAndTheLoad)
{
    command();
    ASSERT_EQ(shownRows(), kShown);
    const QStringList calls = host.hostCallNames;
    const qsizetype adoption = calls.indexOf(QStringLiteral("ShowChild"));
    ASSERT_GE(adoption, 0) << calls.join(" ").toStdString();
    int cases = 0;
    for (int k = 1; k <= calls.size(); ++k) {
        const QString call = calls[k - 1];
        if (!handsBackAnObject(call))
            continue;
        SCOPED_TRACE("call " + std::to_string(k) + " (" + call.toStdString() + ") hands back nothing");
        fresh();
        host.emptyAt = k;
        ++cases;
        if (k - 1 < adoption) {
            try {
                command();
                ADD_FAILURE() << "the command must fail";
            } catch (const platform::Error &e) {
                EXPECT_EQ(e.number(), 91);
                EXPECT_EQ(e.source(), kReferenceCalls.at(call));
                EXPECT_EQ(e.description(), kNotSet);
            }
            EXPECT_TRUE(host.messages.empty());
            EXPECT_TRUE(host.shownChildren.empty());
        } else {
            EXPECT_NO_THROW(command());
            ASSERT_EQ(host.messages.size(), 1u);
            EXPECT_EQ(host.messages[0].text, kNotSet);
            EXPECT_EQ(host.messages[0].buttons, 0);
            EXPECT_FALSE(host.messages[0].caption);
            // The listing statement and then one lookup per row: the lookups that ran before this
            // call are the rows that stay, the last one with its project name only.
            const int rowsBefore = int(calls.mid(adoption, k - 1 - adoption).count(QStringLiteral("Execute")));
            const Rows rows = shownRows();
            ASSERT_EQ(rows.size(), rowsBefore);
            if (rowsBefore > 0) {
                EXPECT_EQ(rows.mid(0, rowsBefore - 1), kShown.mid(0, rowsBefore - 1));
                EXPECT_EQ(rows.back(), (QStringList{kShown[rowsBefore - 1][0], "", "", ""}));
            }
        }
        EXPECT_EQ(host.liveObjects(), 0);
    }
    EXPECT_GE(cases, 10);
}

TEST_F(HostMisbehaviour, EmptyReferencesInTheActivationStayQuiet)
{
    command();
    host.hostCalls = 0;
    host.hostCallNames.clear();
    window()->notifyActivated();
    const QStringList calls = host.hostCallNames;
    ASSERT_EQ(calls, (QStringList{"Environment", "MainWindow", "LayoutHost", "RecalcLayout"}));
    for (int k = 1; k <= calls.size(); ++k) {
        if (!handsBackAnObject(calls[k - 1]))
            continue;
        SCOPED_TRACE(calls[k - 1].toStdString() + " hands back nothing");
        host.hostCalls = 0;
        host.emptyAt = k;
        const int recalculated = host.recalcLayoutCalls;
        window()->notifyActivated();
        EXPECT_EQ(host.recalcLayoutCalls, recalculated);
        EXPECT_TRUE(host.messages.empty());
        EXPECT_EQ(host.liveObjects(), 0);
    }
    host.emptyAt = 0;
    toolbar()->click(QStringLiteral("Refresh"));
    EXPECT_EQ(shownRows(), kShown) << "the window stays usable";
}

struct ProcedureCase
{
    const char *name;
    const char *toolbarKey;
    std::deque<int> answers;
    QString leadIn; // of the procedure's own handler; the reload's handler has none
    QString caption;
    QStringList leftAfterRemoval;
};

const ProcedureCase kProcedures[] = {
    {"Refresh", "Refresh", {}, {}, {}, {"PC-01", "PC-02"}},
    {"DeleteSelected", "Delete", {Ok}, kDeleteLeadIn, kDeleteCaption, {"PC-02"}},
    {"ClearAll", "Clear", {Yes, Ok}, kClearLeadIn, kClearCaption, {}},
};

// Each call of each procedure hands back an empty reference in turn: exactly the message of the
// handler that catches it, every host object released, and rows gone only once the removal ran.
// The removal's own result is released unread: an empty one is no failure.
TEST_F(HostMisbehaviour, EmptyReferencesInEachProcedure)
{
    for (const auto &p : kProcedures) {
        openSelected();
        host.answers = p.answers;
        toolbar()->click(QString::fromLatin1(p.toolbarKey));
        const QStringList calls = host.hostCallNames;
        const auto cleanMessages = host.messageTexts();
        ASSERT_EQ(leftInTable(), p.leftAfterRemoval) << p.name;
        const qsizetype removal = p.leadIn.isEmpty() ? -1 : calls.indexOf(QStringLiteral("Execute"));

        for (int k = 1; k <= calls.size(); ++k) {
            if (!handsBackAnObject(calls[k - 1]))
                continue;
            SCOPED_TRACE(std::string(p.name) + ": call " + std::to_string(k) + " (" + calls[k - 1].toStdString() + ")");
            openSelected();
            host.answers = p.answers;
            host.emptyAt = k;
            toolbar()->click(QString::fromLatin1(p.toolbarKey));
            EXPECT_EQ(host.liveObjects(), 0);
            if (k - 1 == removal) {
                EXPECT_EQ(host.messageTexts(), cleanMessages) << "the delete ran: no failure";
                EXPECT_EQ(leftInTable(), p.leftAfterRemoval);
                continue;
            }
            ASSERT_FALSE(host.messages.empty());
            EXPECT_EQ(messagesWith(kNotSet), 1) << host.messageTexts().join(" | ").toStdString();
            const auto &shown = host.messages.back();
            const bool inOwnPart = removal >= 0 && k - 1 < removal;
            EXPECT_EQ(shown.text, (inOwnPart ? p.leadIn : QString()) + kNotSet);
            EXPECT_EQ(shown.buttons, inOwnPart ? 16 : 0);
            EXPECT_EQ(shown.caption, inOwnPart ? std::optional<QString>(p.caption) : std::nullopt);
            EXPECT_EQ(leftInTable(), removal >= 0 && k - 1 > removal ? p.leftAfterRemoval : QStringList({"PC-01", "PC-02"}));
        }
    }
}

struct ForeignFailure
{
    const char *name;
    Failure kind;
    QString description;
};

// Exceptions that are not the platform's Error reach each handler and are reported the same way:
// one message with a plain description; the command hands the host an Error.
TEST_F(HostMisbehaviour, OtherExceptionsAreReportedLikeErrors)
{
    const ForeignFailure failures[] = {
        {"OutOfMemory", Failure::OutOfMemory, QStringLiteral("Out of memory")},
        {"HostOwn", Failure::HostOwn, QStringLiteral("Internal error (the host lost its way)")},
    };
    for (const auto &f : failures) {
        SCOPED_TRACE(f.name);
        fresh();
        host.failHostCallAt = 1; // HostApplication.Environment of the command
        host.failWith = f.kind;
        try {
            command();
            ADD_FAILURE() << "the command must fail";
        } catch (const platform::Error &e) {
            EXPECT_EQ(e.number(), f.kind == Failure::OutOfMemory ? 7 : 51);
            EXPECT_EQ(e.description(), f.description);
        }
        EXPECT_EQ(host.liveObjects(), 0);

        for (const auto &p : kProcedures) {
            SCOPED_TRACE(p.name);
            openSelected();
            host.answers = p.answers;
            // The first call after the questions: the connection for the removal, or the listing's.
            host.failHostCallAt = int(p.answers.size()) + 1;
            host.failWith = f.kind;
            toolbar()->click(QString::fromLatin1(p.toolbarKey));
            ASSERT_EQ(host.messages.size(), p.answers.size() + 1);
            EXPECT_EQ(host.messages.back().text, p.leadIn + f.description);
            EXPECT_EQ(host.messages.back().buttons, p.leadIn.isEmpty() ? 0 : 16);
            EXPECT_EQ(host.liveObjects(), 0);
            EXPECT_EQ(leftInTable(), (QStringList{"PC-01", "PC-02"}));
        }
    }
}

struct ShowChildCase
{
    const char *name;
    // What the host does with the reference; `frame` stands for its own widget tree, `other` for a
    // window that is not the module's.
    std::function<void(QPointer<platform::Form> &, QWidget &frame, platform::Form *other)> host;
    int raises;          // the command's error number, 0 for none
    bool offeredSurvives; // the window the module offered is still alive afterwards
};

struct OtherForm : platform::Form
{
    void onLoad() override {}
};

const ShowChildCase kShowChildCases[] = {
    {"LeavesEmpty", [](QPointer<platform::Form> &w, QWidget &, platform::Form *) { w = nullptr; }, 0, false},
    {"ShowsThenLeavesEmpty",
     [](QPointer<platform::Form> &w, QWidget &, platform::Form *) {
         w->showForm();
         w = nullptr;
     },
     0, false},
    {"AdoptsThenLeavesEmpty",
     [](QPointer<platform::Form> &w, QWidget &frame, platform::Form *) {
         w->setParent(&frame);
         w->showForm();
         w = nullptr;
     },
     0, true},
    {"LeavesAnotherObject", [](QPointer<platform::Form> &w, QWidget &, platform::Form *other) { w = other; }, 13, false},
    {"AdoptsThenLeavesAnotherObject",
     [](QPointer<platform::Form> &w, QWidget &frame, platform::Form *other) {
         w->setParent(&frame);
         w = other;
     },
     13, true},
    {"DeletesTheWindow", [](QPointer<platform::Form> &w, QWidget &, platform::Form *) { delete w.data(); }, 0, false},
    {"LoadsThenDeletesTheWindow",
     [](QPointer<platform::Form> &w, QWidget &, platform::Form *) {
         w->showForm();
         delete w.data();
     },
     0, false},
};

// Whatever ShowChild leaves: no crash, no window left that nobody owns, and the library may go
// exactly when nothing of it is alive.
TEST_F(HostMisbehaviour, WhateverShowChildLeavesNoWindowIsLostOrTouchedAfterItsEnd)
{
    for (const auto &c : kShowChildCases) {
        SCOPED_TRACE(c.name);
        fresh();
        if (!module)
            module = createModule();
        auto frame = std::make_unique<QWidget>();
        QWidget othersParent; // the other window is the host's, in a tree of its own
        auto *other = new OtherForm;
        other->setParent(&othersParent);
        QPointer<platform::Form> offered;
        host.showChild = [&](QPointer<platform::Form> &w) {
            offered = w;
            c.host(w, *frame, other);
        };
        int raised = 0;
        try {
            command();
        } catch (const platform::Error &e) {
            raised = e.number();
        }
        EXPECT_EQ(raised, c.raises);
        EXPECT_EQ(!offered.isNull(), c.offeredSurvives);
        EXPECT_EQ(host.liveObjects(), 0);

        // The next "SPY" offers a window again, never the lost one.
        host.showChild = nullptr;
        command();
        ASSERT_TRUE(window());
        EXPECT_EQ(window()->state(), platform::Form::State::Loaded);
        EXPECT_EQ(shownRows(), kShown);
        window()->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

        // The host lets go of the module: it may unload only once the adopted window is gone too.
        module.reset();
        auto &registry = platform::ComponentRegistry::instance();
        registry.freeUnusedLibraries();
        EXPECT_EQ(moduleLoaded(), c.offeredSurvives);
        frame.reset();
        registry.freeUnusedLibraries();
        EXPECT_FALSE(moduleLoaded());
    }
}

struct FailedLoadHost
{
    const char *name;
    std::function<void(QPointer<platform::Form> &, QWidget &frame)> showChild;
};

// A load that fails, in a host that keeps the failed window (adopted, or swallowing the failure):
// once the cause is gone, the next "SPY" opens a new, loaded window with the rows.
TEST_F(HostMisbehaviour, AFailedLoadIsDroppedSoTheNextSpyLoadsAnew)
{
    const FailedLoadHost hosts[] = {
        {"KeepsItAdopted",
         [](QPointer<platform::Form> &w, QWidget &frame) {
             if (!w->parentWidget())
                 w->setParent(&frame);
             w->showForm();
         }},
        {"SwallowsTheFailure",
         [](QPointer<platform::Form> &w, QWidget &) {
             try {
                 w->showForm();
             } catch (const platform::Error &) {
             }
         }},
    };
    for (const auto &h : hosts) {
        SCOPED_TRACE(h.name);
        fresh();
        QWidget frame;
        bool pictureMissing = true;
        host.picture = [&, standard = host.picture](const QString &id) {
            if (pictureMissing && id == QLatin1String("24"))
                platform::raise(326, QStringLiteral("Loader"), QStringLiteral("no such picture"));
            return standard(id);
        };
        host.showChild = [&](QPointer<platform::Form> &w) { h.showChild(w, frame); };
        try {
            command();
        } catch (const platform::Error &e) {
            EXPECT_EQ(e.number(), 326);
        }
        ASSERT_EQ(host.shownChildren.size(), 1u);
        EXPECT_TRUE(host.statements.isEmpty()) << "the failed load never listed";

        pictureMissing = false;
        EXPECT_NO_THROW(command());
        ASSERT_EQ(host.shownChildren.size(), 2u);
        ASSERT_TRUE(host.shownChildren[1]);
        EXPECT_NE(host.shownChildren[1], host.shownChildren[0]) << "a new window, not the failed one";
        EXPECT_EQ(host.shownChildren[1]->state(), platform::Form::State::Loaded);
        EXPECT_EQ(shownRows(), kShown);
        EXPECT_TRUE(host.messages.empty());
    }
}

// Two hosts, one after the other, in one process: the second is met afresh, not through objects
// the module kept from the first.
TEST_F(HostMisbehaviour, TwoHostsOneAfterTheOther)
{
    module.reset(); // this test's hosts are its own
    const Rows expected[] = {
        kShown,
        {{"(项目未打开或可能已被删除)", "(该操作员可能已被删除)", "第二台-PC", "2030-01-01 00:00:00"}},
    };
    TestDatabase second(quarn::data::Engine::Sqlite);
    second.exec("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values "
                "('第二台-PC', 9, 'B99', '2030-01-01 00:00:00')");
    const TestDatabase *databases[] = {db.get(), &second};
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE("host " + std::to_string(i + 1));
        fakehost::FakeHost each;
        each.userId = AdministratorId;
        each.database = databases[i]->provider()->connection();
        each.formatter = quarn::data::SqlFormatter::create();
        auto commander = createModule();
        commander->onCommand(0, QStringLiteral("SPY"), 0);
        ASSERT_EQ(each.shownChildren.size(), 1u);
        auto *shownList = each.shownChildren[0]->findChild<platform::ListView *>(QStringLiteral("ListView1"));
        Rows rows;
        for (int r = 0; r < shownList->count(); ++r)
            rows << shownList->rowTexts(r);
        EXPECT_EQ(rows, expected[i]);
        EXPECT_TRUE(each.messages.empty());
        EXPECT_TRUE(host.hostCallNames.isEmpty()) << "the fixture's host is never asked";

        each.shownChildren[0]->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        commander.reset();
        each.database.reset();
        platform::ComponentRegistry::instance().freeUnusedLibraries();
        EXPECT_FALSE(moduleLoaded());
    }
}

// What the host does inside one of the module's message boxes.
enum class HostAct { ReleasesTheModule, DeletesItsMainWindow };

struct FloorCase
{
    const char *name;
    const char *toolbarKey;
    std::deque<int> answers;
    int during;                  // the message box (1-based) inside which the host acts
    enum { AsOpened, Empty, NullWorkstation } table;
    QStringList left;            // in LogonInfo afterwards
    int messages;                // shown in all: nothing after the act
};

constexpr int Cancel = 2, No = 7;
const QString kListing = QStringLiteral("select LogonInfo.*");

const FloorCase kFloorCases[] = {
    {"DeleteConfirmed", "Delete", {Ok}, 1, FloorCase::AsOpened, {"PC-02"}, 1},
    {"DeleteCancelled", "Delete", {Cancel}, 1, FloorCase::AsOpened, {"PC-01", "PC-02"}, 1},
    {"DeleteDoneMessage", "Delete", {Ok}, 2, FloorCase::AsOpened, {"PC-02"}, 2},
    {"ClearFirstQuestion", "Clear", {Yes}, 1, FloorCase::AsOpened, {"PC-01", "PC-02"}, 1},
    {"ClearFirstQuestionNo", "Clear", {No}, 1, FloorCase::AsOpened, {"PC-01", "PC-02"}, 1},
    {"ClearSecondQuestion", "Clear", {Yes, Ok}, 2, FloorCase::AsOpened, {}, 2},
    {"ClearSecondQuestionCancelled", "Clear", {Yes, Cancel}, 2, FloorCase::AsOpened, {"PC-01", "PC-02"}, 2},
    {"ClearDoneMessage", "Clear", {Yes, Ok}, 3, FloorCase::AsOpened, {}, 3},
    {"ListingNoLocks", "Refresh", {}, 1, FloorCase::Empty, {}, 1},
    {"ListingError", "Refresh", {}, 1, FloorCase::NullWorkstation, {"", "PC-01", "PC-02"}, 1},
};

// The host releases its last module object, or deletes its main window (and with it the adopted
// manager), inside each message box the procedures show, then answers. The procedure ends
// quietly: what the administrator confirmed is removed, nothing else; no further message, no
// reload; no object of the module or the host is touched after it went (the sanitizers see to
// that) and none is left behind; the module serves the next command as before.
TEST_F(HostMisbehaviour, TheHostTakesTheWindowAwayInsideAMessageBox)
{
    for (const HostAct act : {HostAct::ReleasesTheModule, HostAct::DeletesItsMainWindow}) {
        for (const auto &c : kFloorCases) {
            SCOPED_TRACE(std::string(c.name) + (act == HostAct::ReleasesTheModule ? " / released" : " / main window deleted"));
            auto frame = std::make_unique<QWidget>();
            if (!module)
                module = createModule();
            if (act == HostAct::DeletesItsMainWindow) {
                openSelected([&](QPointer<platform::Form> &w) {
                    w->setParent(frame.get());
                    w->showForm();
                });
            } else {
                openSelected();
            }
            if (c.table == FloorCase::Empty)
                db->exec("delete from LogonInfo");
            else if (c.table == FloorCase::NullWorkstation)
                db->exec("insert into LogonInfo (Computer, ProjID, UserID, LoginTime) values (null, 1, 'A01', '2009-09-22 01:27:05')");
            const QPointer<platform::Form> manager = window();
            ASSERT_TRUE(manager);
            host.answers = c.answers;
            bool acted = false;
            host.duringMessage = [&](int k) {
                if (k != c.during)
                    return;
                acted = true;
                if (act == HostAct::ReleasesTheModule)
                    module.reset();
                else
                    frame.reset();
                EXPECT_FALSE(manager) << "the window is gone while the box is still open";
            };
            toolbar()->click(QString::fromLatin1(c.toolbarKey));
            EXPECT_TRUE(acted);
            EXPECT_FALSE(manager);
            EXPECT_EQ(int(host.messages.size()), c.messages) << host.messageTexts().join(" | ").toStdString();
            EXPECT_EQ(leftInTable(), c.left); // Null reads as empty text
            const auto listings = std::count_if(host.statements.begin(), host.statements.end(),
                                                [](const QString &sql) { return sql.startsWith(kListing); });
            EXPECT_EQ(listings, QString::fromLatin1(c.toolbarKey) == QLatin1String("Refresh") ? 1 : 0) << "no reload after the act";
            EXPECT_EQ(host.liveObjects(), 0);

            // The module goes on as before: a new object after a release, the same one otherwise.
            host.duringMessage = nullptr;
            if (!module)
                module = createModule();
            fresh();
            refill();
            command();
            EXPECT_EQ(shownRows(), kShown);
        }
    }
}

// A host that unloads the library while the manager is open (DllCanUnloadNow says no; nothing
// stops a dlclose): the library stays mapped, and the window works and closes as before.
TEST_F(HostMisbehaviour, UnloadedWhileTheWindowIsOpen)
{
    command();
    ASSERT_TRUE(window());
    const QByteArray path = QByteArrayLiteral(LOGONSPY_MODULE_PATH);
    void *handle = ::dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
    ASSERT_TRUE(handle) << "the module is loaded";
    // This reference, then the registry's: the host drops both.
    ASSERT_EQ(::dlclose(handle), 0);
    ASSERT_EQ(::dlclose(handle), 0);
    void *still = ::dlopen(path.constData(), RTLD_NOW | RTLD_NOLOAD);
    EXPECT_TRUE(still) << "the module's code stays mapped while its window lives";

    toolbar()->click(QStringLiteral("Refresh"));
    EXPECT_EQ(shownRows(), kShown);
    window()->close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(window());
    // `still` stands in for the registry's reference again, which it lets go of at the end.
}

// Every call from a thread other than the module's is refused before anything is made: no host
// call, no window, no object; the module's own thread is served as before.
TEST_F(HostMisbehaviour, CallsFromAnotherThreadAreRefused)
{
    int commandError = 0;
    QString createError;
    std::thread worker([&] {
        try {
            module->onCommand(0, QStringLiteral("SPY"), 0);
        } catch (const platform::Error &e) {
            commandError = e.number();
        }
        try {
            createModule();
        } catch (const platform::Error &e) {
            createError = e.description();
        }
    });
    worker.join();
    EXPECT_EQ(commandError, platform::errc::WrongThread);
    EXPECT_EQ(quint32(commandError), 0x8001010Eu);
    EXPECT_TRUE(createError.contains(QStringLiteral("8001010E"), Qt::CaseInsensitive)) << createError.toStdString();
    EXPECT_TRUE(host.hostCallNames.isEmpty()) << host.hostCallNames.join(" ").toStdString();
    EXPECT_TRUE(host.shownChildren.empty());

    command();
    EXPECT_EQ(shownRows(), kShown);
}

// A host that keeps its module object in a static releases it after the application object is
// gone: the module has deleted its window while the application lived, and the program ends
// cleanly (a program of its own, since this one's application lives to the end).
TEST_F(HostMisbehaviour, ReleasedAfterTheApplicationObject)
{
    QProcess program;
    program.setProcessChannelMode(QProcess::MergedChannels);
    QTemporaryDir dir;
    program.start(QStringLiteral(LOGONSPY_LATE_RELEASE_HOST),
                  {dir.filePath(QStringLiteral("components.json")), QStringLiteral(LOGONSPY_MODULE_PATH)});
    ASSERT_TRUE(program.waitForFinished(60000));
    const QString output = QString::fromLocal8Bit(program.readAll());
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(program.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("window shown"))) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("window deleted while the application lived"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("QWidget"))) << output.toStdString();
}

// A host that runs the window's commands from inside one of the listing's statements (an event
// loop in Execute, in which the administrator presses 刷新): the newer listing has the list, the
// older one stops quietly, and every lock shows once.
TEST_F(HostMisbehaviour, ARefreshInsideTheListingsLookupTakesTheListOver)
{
    openSelected();
    bool nested = false;
    host.beforeExecute = [&](int, const QString &sql) {
        if (nested || sql.startsWith(kListing))
            return;
        nested = true;
        toolbar()->click(QStringLiteral("Refresh"));
    };
    toolbar()->click(QStringLiteral("Refresh"));
    EXPECT_TRUE(nested);
    EXPECT_EQ(shownRows(), kShown);
    EXPECT_TRUE(host.messages.empty()) << host.messageTexts().join(" | ").toStdString();
    EXPECT_EQ(host.liveObjects(), 0);
}

// The host deletes its main window, and with it the adopted manager, inside the picture loader
// while the window loads: the load ends there, quietly (no listing, no message, no failure), and
// the next "SPY" loads a new window.
TEST_F(HostMisbehaviour, TheMainWindowDeletedInsideThePictureLoaderEndsTheLoad)
{
    fresh();
    auto frame = std::make_unique<QWidget>();
    host.showChild = [&](QPointer<platform::Form> &w) {
        w->setParent(frame.get());
        w->showForm();
    };
    host.picture = [&, standard = host.picture](const QString &id) {
        if (id == QLatin1String("24"))
            frame.reset();
        return standard(id);
    };
    EXPECT_NO_THROW(command());
    EXPECT_FALSE(frame);
    ASSERT_EQ(host.shownChildren.size(), 1u);
    EXPECT_FALSE(host.shownChildren[0]) << "the window went with the main window";
    EXPECT_TRUE(host.statements.isEmpty()) << "the load ended before the listing";
    EXPECT_TRUE(host.messages.empty());
    EXPECT_EQ(host.liveObjects(), 0);

    host.showChild = nullptr;
    command();
    ASSERT_TRUE(window());
    EXPECT_EQ(window()->state(), platform::Form::State::Loaded);
    EXPECT_EQ(shownRows(), kShown);
}
