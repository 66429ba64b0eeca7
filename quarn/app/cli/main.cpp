// The program `quarn`: reads its command line, runs a task that needs no window, or starts the
// host with its window; says in Chinese why it cannot, with the exit code to match.
#include "quarn/app/cli/buildtree.h"
#include "quarn/app/process/cleanexit.h"
#include "quarn/app/cli/commandlinetask.h"
#include "quarn/app/cli/failuremessage.h"
#include "quarn/app/cli/optiontable.h"
#include "quarn/app/cli/terminaltable.h"
#include "quarn/app/host/host.h"
#include "quarn/app/host/hostidentity.h"
#include "quarn/app/host/mainwindow.h"
#include "quarn/app/cli/options.h"
#include "quarn/app/host/passwordprompt.h"
#include "quarn/app/cli/registrypath.h"
#include "quarn/app/process/runtimedir.h"
#include "quarn/app/host/screenshot.h"
#include "quarn/app/host/texts.h"
#include "quarn/app/host/translations.h"

#include "platform/com/registry.h"
#include "platform/error.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>

namespace {

constexpr int kSettleMs = 800;

bool hasDisplay()
{
    const QString platform = QGuiApplication::platformName();
    return platform != QLatin1String("offscreen") && platform != QLatin1String("minimal");
}

// Without a platform named (QT_QPA_PLATFORM, -platform) and without a display to connect to, a
// QApplication would abort; say so instead, and how to get a picture.
bool windowCannotOpen(const QStringList &arguments)
{
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") || !qEnvironmentVariableIsEmpty("DISPLAY")
        || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return false;
    for (const QString &a : arguments)
        if (a == QLatin1String("-platform") || a == QLatin1String("--platform") || a.startsWith(QLatin1String("-platform="))
            || a.startsWith(QLatin1String("--platform=")))
            return false;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    // The command line is read before any application object exists: a QApplication aborts
    // without a display, and help, the version and a wrong option must work without one.
    const auto parsed = quarn::parseOptions(quarn::commandLine(argc, argv));
    if (parsed.error) {
        const QByteArray text = QStringLiteral("quarn: %1\n（quarn --help 列出全部选项）\n").arg(*parsed.error).toUtf8();
        std::fwrite(text.constData(), 1, std::size_t(text.size()), stderr);
        return 2;
    }
    const quarn::CommandLine &run = parsed.run;
    if (run.task == quarn::Task::Help) {
        const QByteArray text = quarn::cli::helpText(quarn::terminal::helpWidth()).toUtf8();
        std::fwrite(text.constData(), 1, std::size_t(text.size()), stdout);
        return 0;
    }
    if (run.task == quarn::Task::Version) {
        std::printf("%s\n", qPrintable(quarn::versionText()));
        return 0;
    }
    const quarn::HostOptions &options = run.host;
    QCoreApplication::setApplicationName(QStringLiteral("quarn"));
    // Once the application object exists: the choice depends on where the binary is.
    const auto chooseRegistry = [&] {
        platform::ComponentRegistry::instance().setRegistryPath(
            quarn::chooseRegistryPath(options.registryFile, quarn::buildTreeRegistry()));
    };

    // Registration, the journal and the like are a command-line tool's job: they need no display.
    if (!run.needsDisplay()) {
        QCoreApplication app(argc, argv);
        chooseRegistry();
        return quarn::runCommandLineTask(run);
    }

    if (windowCannotOpen(quarn::commandLine(argc, argv))) {
        if (options.screenshotFile.isEmpty()) {
            std::fprintf(stderr, "quarn: 没有可用的显示器（DISPLAY 与 WAYLAND_DISPLAY 均未设置），无法打开窗口。\n"
                                 "  只要截图：quarn --screenshot FILE ...\n"
                                 "  虚拟显示器：xvfb-run -a quarn ...\n");
            return 1;
        }
        qputenv("QT_QPA_PLATFORM", "offscreen"); // a picture needs no display
    }
    quarn::provideRuntimeDirectory();
    QApplication app(argc, argv);
    chooseRegistry();
    QGuiApplication::setApplicationDisplayName(quarn::texts::hostTitle());
    quarn::installChineseTranslations();
    quarn::quitOnTerminationSignals();

    quarn::Host host(options);
    // Without a screen to ask on (or when only a picture is wanted) a missing password is an error.
    if (hasDisplay() && options.screenshotFile.isEmpty())
        host.setPasswordPrompt([](const QString &url) { return quarn::askDatabasePassword(url); });
    try {
        host.start();
    } catch (const platform::Error &e) {
        const QString url = options.databaseUrl.isEmpty() ? quarn::Host::embeddedDatabaseUrl() : options.databaseUrl;
        quarn::cli::printFailure(QStringLiteral("无法启动"), e, url);
        if (hasDisplay() && options.screenshotFile.isEmpty())
            QMessageBox::critical(nullptr, quarn::texts::hostTitle(),
                                  quarn::cli::failureLines(QStringLiteral("无法启动"), e, url).join(u'\n'));
        // A --user that the server contradicts is a wrong command line.
        return e.number() == quarn::identity::ClaimRefused ? 2 : 1;
    }

    int exitCode = 0;
    QTimer::singleShot(0, &host, [&] {
        if (!options.screenshotFile.isEmpty()) {
            // Armed before the command runs, so that a message box it raises is in the picture.
            QTimer::singleShot(kSettleMs, &host, [&] {
                if (!quarn::saveScreenshot(host.mainWindow(), options.screenshotFile)) {
                    std::fprintf(stderr, "quarn: 无法写入截图 %s：请检查其文件夹是否存在、是否可写\n", qPrintable(options.screenshotFile));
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
    if (host.lockLeftBehind())
        return quarn::LockLeftBehindExitCode;
    return exitCode != 0 ? exitCode : loopCode;
}
