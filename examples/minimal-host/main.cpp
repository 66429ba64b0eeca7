// A minimal host: opens an SQLite database, registers the host's objects, creates the user logon
// manager module by its programmatic name and sends it the command SPY.
//
//   minimal-host DATABASE_FILE USER_ID [--screenshot FILE]
//   minimal-host --register
//
// The module must be registered in the registry this host reads: QUARN_COMPONENT_REGISTRY, else
// the user's and the system-wide ones (the Debian package registers it system-wide).
// `--register` registers the module this host was built against (the CMake package names its
// installed path) in QUARN_COMPONENT_REGISTRY, else the user's registry.

#include "hostobjects.h"
#include "sqlitedatabase.h"

#include <quarn/host/hostclasses.h>
#include <quarn/platform/com/registry.h>
#include <quarn/platform/error.h>

#include <QApplication>
#include <QMdiArea>
#include <QTimer>

#include <cstdio>
#include <cstring>

int main(int argc, char **argv)
{
    auto &registry = platform::ComponentRegistry::instance();
    // Registering needs no display: done before the application object is made.
    if (argc == 2 && std::strcmp(argv[1], "--register") == 0) {
        QCoreApplication app(argc, argv);
        try {
            registry.registerServer(QStringLiteral(MINIMAL_HOST_MODULE));
        } catch (const platform::Error &e) {
            std::fprintf(stderr, "minimal-host: %s\n", qPrintable(e.description()));
            return 1;
        }
        std::printf("registered %s in %s\n", MINIMAL_HOST_MODULE, qPrintable(registry.registryPath()));
        return 0;
    }
    if (argc != 3 && !(argc == 5 && std::strcmp(argv[3], "--screenshot") == 0)) {
        std::fprintf(stderr, "usage: minimal-host DATABASE_FILE USER_ID [--screenshot FILE]\n"
                             "       minimal-host --register\n");
        return 2;
    }
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString progId = QStringLiteral("VelmorLogonSpy.cCommander");

    Frame frame;
    platform::ComPtr<host::IModule> module;
    int status = 0;
    try {
        // The host's objects; the registry holds the three that modules create by class identity.
        const auto database = platform::makeObject<SqliteConnection>(args[1]);
        const auto environment = platform::makeObject<Environment>(args[2], database.query<host::IDataProvider>(),
                                                                   platform::makeObject<MainWindowObject>(&frame));
        host::registerHostClasses(platform::makeObject<Application>(environment), platform::makeObject<SqlFormatter>(),
                                  platform::makeObject<PictureLoader>());
        frame.show();

        module = registry.create<host::IModule>(registry.classIdFromProgId(progId), progId);
        module->onCommand(0, QStringLiteral("SPY"), 0); // shows the manager through MainWindow.ShowChild
    } catch (const platform::Error &e) {
        std::fprintf(stderr, "minimal-host: %s (%s)\n", qPrintable(e.description()), qPrintable(e.source()));
        status = 1;
    }

    if (status == 0) {
        if (args.size() == 5) {
            QTimer::singleShot(800, &frame, [&] {
                if (!frame.grab().save(args[4], "PNG")) {
                    std::fprintf(stderr, "minimal-host: cannot write %s\n", qPrintable(args[4]));
                    status = 1;
                }
                QApplication::quit();
            });
        }
        QApplication::exec();
    }

    // In this order: the modules' windows (their code lives in the module; closing one deletes it
    // later, so the deletions are run here), the module, its library, and last the host's classes.
    frame.mdi()->closeAllSubWindows();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    module.reset();
    registry.freeUnusedLibraries();
    host::revokeHostClasses();
    return status;
}
