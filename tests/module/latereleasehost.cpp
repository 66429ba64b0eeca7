// A host that keeps its module object in a static, as some hosts do, and so releases it only after
// its application object is gone (and after the component registry itself). Run by the
// host-misbehaviour tests: it says what it saw and exits non-zero on a fault.
// Usage: latereleasehost REGISTRY_FILE MODULE_PATH

#include "support/fakehost.h"

#include "platform/com/registry.h"
#include "platform/controls/form.h"

#include <QApplication>

#include <cstdio>

namespace {
host::ComPtr<host::IModule> kept; // released by the static destructors, after main() has returned
bool windowDeletedWithApplication = false;
} // namespace

int main(int argc, char **argv)
{
    if (argc != 3) {
        std::fputs("usage: latereleasehost REGISTRY_FILE MODULE_PATH\n", stderr);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    auto &registry = platform::ComponentRegistry::instance();
    registry.setRegistryPath(QString::fromLocal8Bit(argv[1]));
    registry.registerServer(QString::fromLocal8Bit(argv[2]));

    fakehost::FakeHost host;
    {
        QApplication app(argc, argv);
        host.userId = QStringLiteral("5B7F2C69-D1E7-4B25-8E3A-6C29F07B5D14");
        kept = registry.create<host::IModule>(registry.classIdFromProgId(QStringLiteral("VelmorLogonSpy.cCommander")));
        kept->onCommand(0, QStringLiteral("SPY"), 0);
        if (host.shownChildren.empty() || !host.shownChildren[0]) {
            std::puts("no window shown");
            return 1;
        }
        std::puts("window shown");
        QObject::connect(host.shownChildren[0], &QObject::destroyed,
                         [] { windowDeletedWithApplication = QCoreApplication::instance() != nullptr; });
        app.processEvents();
    }
    if (windowDeletedWithApplication)
        std::puts("window deleted while the application lived");
    std::fflush(stdout);
    return 0;
}
