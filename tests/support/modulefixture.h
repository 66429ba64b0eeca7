// The module loaded from its library into the fake host, with a registry of the test's own.
#pragma once

#include "fakehost.h"
#include "qtprinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace platform {
class Form;
class ListView;
class Toolbar;
class PopupMenu;
class ImageList;
} // namespace platform

// The module as a host meets it: VelmorLogonSpy.so registered into a temporary component registry,
// created by its programmatic name, driven by a fake host of the test's own. Nothing of the module
// is linked in.
class ModuleTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // No window left, a fresh script for the administrator, `connection` as the host's database
    // and the host's real formatter.
    void resetHost(host::ComPtr<host::IDatabaseConnection> connection);
    // A new cCommander by the module's programmatic name, as a host creates it.
    static host::ComPtr<host::IModule> createModule();
    // Whether the module's library is loaded now.
    static bool moduleLoaded();
    // Sends "SPY" (or `command`) to the module as the host does.
    void command(const QString &text = QStringLiteral("SPY"));
    // The manager window the last ShowChild received (null when there was none).
    platform::Form *window() const;
    platform::ListView *list() const;
    platform::Toolbar *toolbar() const;
    platform::PopupMenu *menu() const;
    platform::ImageList *images() const;

    // Each test's own host; the module and every window go before it (TearDown()).
    fakehost::FakeHost host;
    host::ComPtr<host::IModule> module;

    static const QString AdministratorId;

private:
    static QTemporaryDir *s_registryDir;
};
