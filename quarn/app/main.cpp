/*
 * Turns the command line into one of several runs and its outcome into the process exit code.
 * Parsing comes first; help, a parse error, registration and the journal each return before a Host
 * exists. Otherwise the host is started, the event loop runs, and the screenshot and the command
 * are triggered from inside that loop. Exit code 2 means a wrong command line, 1 a failed task.
 * Errors raised as platform::Error by registration, the journal or the start are caught here and
 * printed to stderr.
 */
#include "cleanexit.h"
#include "host.h"
#include "journalreport.h"
#include "mainwindow.h"
#include "options.h"
#include "passwordprompt.h"
#include "registrypath.h"
#include "screenshot.h"
#include "texts.h"
#include "translations.h"

#include "quarn/data/dataprovider.h"

#include "platform/com/registry.h"
#include "platform/error.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

// Milliseconds from arming the timer to taking the picture; a command still at work then is
// photographed as it stands.
constexpr int kSettleMs = 800;

void printError(const QString &what, const platform::Error &e)
{
    std::fprintf(stderr, "quarn: %s: %s (%s)\n", qPrintable(what), qPrintable(e.description()), qPrintable(e.source()));
}

// Relies on parseOptions having refused both libraries together; if both were set, only the
// registration would run.
int registration(const quarn::HostOptions &options)
{
    auto &registry = platform::ComponentRegistry::instance();
    const bool registering = !options.registerLibrary.isEmpty();
    const QString library = registering ? options.registerLibrary : options.unregisterLibrary;
    try {
        if (registering)
            registry.registerServer(library);
        else
            registry.unregisterServer(library);
    } catch (const platform::Error &e) {
        printError(registering ? QStringLiteral("注册失败") : QStringLiteral("注销失败"), e);
        return 1;
    }
    std::printf("quarn: %s %s (%s)\n", registering ? "已注册" : "已注销", qPrintable(library), qPrintable(registry.registryPath()));
    return 0;
}

int printJournal(const quarn::HostOptions &options)
{
    const QString url = options.databaseUrl.isEmpty() ? quarn::Host::embeddedDatabaseUrl() : options.databaseUrl;
    try {
        // Everything is read and formatted before the first byte is written, so a failure up to
        // then leaves stdout empty and the message on stderr.
        const auto provider = quarn::data::DataProvider::open(url);
        const auto entries = quarn::journalreport::read(*provider->sqlConnection(), options.journalSince);
        QStringList lines = quarn::journalreport::format(entries, quarn::journalreport::outputWidth());
        if (entries.isEmpty())
            lines.append(QStringLiteral("（没有记录）"));
        const QByteArray text = (lines.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8();
        std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
    } catch (const platform::Error &e) {
        printError(QStringLiteral("无法读取日志"), e);
        return 1;
    }
    return 0;
}

// On the offscreen and minimal platforms nobody can answer a modal box, and one opened there would
// hold up the run. platformName() is meaningful only once the GUI application object exists.
bool hasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

} // namespace

int main(int argc, char **argv)
{
    // Registration and the journal are a command-line tool's job: they need no display.
    std::unique_ptr<QCoreApplication> app;
    // Decided from the raw argv because the application object must exist before
    // QCoreApplication::arguments() can be parsed, and its class cannot be changed afterwards.
    if (quarn::needsNoDisplay(argc, argv))
        app = std::make_unique<QCoreApplication>(argc, argv);
    else
        app = std::make_unique<QApplication>(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quarn"));
    QGuiApplication::setApplicationDisplayName(quarn::texts::hostTitle());

    const auto parsed = quarn::parseOptions(QCoreApplication::arguments());
    if (parsed.helpRequested) {
        std::printf("%s", qPrintable(parsed.helpText));
        return 0;
    }
    if (parsed.error) {
        std::fprintf(stderr, "quarn: %s\n", qPrintable(*parsed.error));
        return 2;
    }
    const quarn::HostOptions &options = parsed.options;
    // Set before the registration branch, which changes the registry at this path.
    platform::ComponentRegistry::instance().setRegistryPath(quarn::chooseRegistryPath(options.registryFile));
    if (options.registrationOnly())
        return registration(options);
    if (options.journal)
        return printJournal(options);

    quarn::installChineseTranslations();
    quarn::quitOnTerminationSignals();

    // Declared after app, so it is destroyed before the application object.
    quarn::Host host(options);
    // Without a screen to ask on (or when only a picture is wanted) a missing password is an error.
    if (hasDisplay() && options.screenshotFile.isEmpty())
        host.setPasswordPrompt([](const QString &url) { return quarn::askDatabasePassword(url); });
    try {
        host.start();
    } catch (const platform::Error &e) {
        printError(QStringLiteral("无法启动"), e);
        if (hasDisplay() && options.screenshotFile.isEmpty())
            QMessageBox::critical(nullptr, quarn::texts::hostTitle(), QStringLiteral("无法启动：%1").arg(e.description()));
        return 1;
    }

    int exitCode = 0;
    // The zero timer fires once exec() is running. This matters because QCoreApplication::exit()
    // has no effect before the loop starts. The captured references stay valid, as exec() returns
    // before main's locals go.
    QTimer::singleShot(0, &host, [&] {
        if (!options.screenshotFile.isEmpty()) {
            // Armed before the command runs, so that a message box it raises is in the picture.
            QTimer::singleShot(kSettleMs, &host, [&] {
                if (!quarn::saveScreenshot(host.mainWindow(), options.screenshotFile)) {
                    std::fprintf(stderr, "quarn: 无法写入截图 %s\n", qPrintable(options.screenshotFile));
                    exitCode = 1;
                }
                QCoreApplication::exit(exitCode);
            });
        }
        if (!options.command.isEmpty())
            host.runCommand(options.command);
    });
    const int loopCode = QCoreApplication::exec();
    host.shutdown();
    // A failed screenshot takes precedence over the loop's own code.
    return exitCode != 0 ? exitCode : loopCode;
}
