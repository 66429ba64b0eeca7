// The host's start, its commands and its orderly end.
#include "quarn/app/host/host.h"

#include "quarn/app/process/cleanexit.h"
#include "quarn/app/host/demodata.h"
#include "quarn/app/host/hostapplication.h"
#include "quarn/app/host/hostdatabase.h"
#include "quarn/app/host/hostidentity.h"
#include "quarn/app/locks/hostliveness.h"
#include "quarn/app/locks/lockliveness.h"
#include "quarn/app/host/hostretry.h"
#include "quarn/app/host/statementbound.h"
#include "quarn/app/locks/logonlock.h"
#include "quarn/app/host/mainwindow.h"
#include "quarn/app/host/resourceloader.h"
#include "quarn/app/host/texts.h"
#include "quarn/app/lockview/lockstatuswindow.h"

#include "quarn/data/dataprovider.h"
#include "quarn/data/schema.h"
#include "quarn/data/sqlformatter.h"

#include "host/hostclasses.h"
#include "platform/com/registry.h"
#include "platform/dispatchguard.h"
#include "platform/error.h"

#include <QApplication>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

namespace quarn {

Host::Host(HostOptions options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

Host::~Host()
{
    shutdown();
    if (m_canceller)
        setExitCanceller(nullptr);
}

QString Host::embeddedDatabaseUrl()
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    return QStringLiteral("sqlite:") + QDir(folder).filePath(QStringLiteral("quarn.db"));
}

void Host::start()
{
    const bool embedded = m_options.databaseUrl.isEmpty();
    m_url = embedded ? embeddedDatabaseUrl() : m_options.databaseUrl;
    if (embedded)
        QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));

    data::OpenOptions open;
    open.create = embedded || m_options.create; // the embedded database is made on first use
    // The host's event loop ends each turn's read snapshot (a message box ends it earlier).
    open.connection.shareReadSnapshotPerTurn = true;
    open.connection.statementMs = statementBoundMs();
    // A signal from now on ends the statement the host is waiting for, from opening on.
    m_canceller = std::make_shared<data::StatementCanceller>();
    open.connection.canceller = m_canceller;
    setExitCanceller(m_canceller);
    // A connection opened again after a loss (a restart, a failover) gets the lock bound to its
    // session at once, not at the next heartbeat.
    open.connection.reopened = [host = QPointer<Host>(this)] {
        if (host && host->m_liveness)
            host->m_liveness->connectionReopened();
    };
    // Another program holding the database for a moment (a SQLite file being written) does not
    // stop the host: opening and reading the schema are tried again for a bounded time.
    retryHostStatement(QStringLiteral("打开数据库"), [&] {
        m_provider = openWithPasswordPrompt(m_url, open, m_passwordPrompt);
        // Who is logged on: on a shared server the server says so, not the command line.
        try {
            m_userId = identity::userIdFor(*m_provider->sqlConnection(), m_options.userId, m_provider->displayUrl());
        } catch (const platform::Error &e) {
            // What --create did stays done; only the host does not start.
            if (e.number() != identity::NoAccount || !m_options.create)
                throw;
            throw platform::Error(e.number(), e.source(), e.description() + QStringLiteral("（--create 已建好数据表与规则）"));
        }
        // A SQLite file of an older host gets what it lacks; a server's rules must be current.
        data::ensureSchema(*m_provider->sqlConnection());
    });
    // The host's own statements share the provider's one connection (and its password, if one
    // was typed in).
    m_database = std::make_unique<HostDatabase>(m_provider->sqlConnection());
    if (m_options.demo)
        m_demoFilled = demodata::fillIfEmpty(*m_database);
    if (!m_userId.isEmpty()) {
        try {
            m_administrator = identity::isAdministrator(*m_provider->sqlConnection(), m_userId);
        } catch (const platform::Error &e) {
            // The host still runs; only the administrator's own window stays closed.
            qWarning("quarn: 无法确定本会话是否属于管理员，登录锁状态窗口不开放：%s", qPrintable(e.description().simplified()));
        }
    }
    if (!m_userId.isEmpty()) {
        // The lock is provably live from the moment it is written: on PostgreSQL the server
        // records the session that writes it.
        m_liveness = std::make_unique<HostLiveness>(*m_database, liveness::heartbeatSeconds());
        m_liveness->claim();
        m_lock = std::make_unique<LogonLock>(*m_database, m_options.computer, m_options.projectId, m_userId,
                                             HostColumnValues{m_liveness->columns(), m_liveness->values()},
                                             m_liveness->heartbeatSeconds());
        setLogonLockHeld(true);
        m_liveness->setWriteAgain([lock = m_lock.get()] { lock->writeAgain(); });
        connect(m_liveness.get(), &HostLiveness::lockRemoved, this, &Host::tellLockRemoved);
        m_liveness->startBeating(m_lock->row().hostKey, m_lock->proof());
    }
    m_started = true;
    // From here on, what runs through execute() runs for a module (the host's own statements
    // go through HostDatabase).
    m_provider->sqlConnection()->setJournalContext(data::JournalContext{m_userId, m_options.computer, {}});

    m_window = new MainWindow;
    m_window->setAttribute(Qt::WA_DeleteOnClose, false); // the host closes it down in order
    connect(m_window, &MainWindow::commandRequested, this, &Host::runCommand);

    auto environment = platform::makeObject<HostEnvironment>(m_userId, m_provider, m_window.data());
    m_application = platform::makeObject<HostApplication>(environment);
    host::registerHostClasses(m_application, data::SqlFormatter::create(), platform::makeObject<ResourceLoader>());

    m_window->setLockStatusAllowed(m_administrator);
    showSession();
    if (m_options.demo && !m_demoFilled)
        m_window->setStatusText(QStringLiteral("数据库中已有数据，未填入演示数据"));
    m_window->show();
}

void Host::showSession()
{
    // As the logon manager shows users: code(name).
    const QString user = m_userId.isEmpty() ? texts::notLoggedOn() : identity::displayName(*m_provider->sqlConnection(), m_userId);
    m_window->setSessionText(QStringLiteral("用户：%1　计算机：%2　项目：%3")
                                 .arg(user, m_options.computer)
                                 .arg(m_options.projectId == 0 ? QStringLiteral("未打开") : QString::number(m_options.projectId)));
}

host::IModule &Host::module()
{
    if (!m_module) {
        // Set before the module exists, so that whatever it runs while it starts is named too.
        m_provider->sqlConnection()->setJournalContext(
            data::JournalContext{m_userId, m_options.computer, ModuleProgId});
        auto &registry = platform::ComponentRegistry::instance();
        m_module = registry.create<host::IModule>(registry.classIdFromProgId(ModuleProgId), ModuleProgId);
    }
    return *m_module;
}

void Host::runCommand(const QString &command)
{
    if (!m_window)
        return;
    // Reached from a menu's signal: nothing may pass into Qt's dispatch, not even a failure of the
    // message box that reports a failure.
    if (command.compare(texts::lockStatusCommand(), Qt::CaseInsensitive) == 0) {
        openLockStatus();
        return;
    }
    platform::guardDispatch("Host::runCommand", [&] {
        try {
            m_window->setStatusText(QStringLiteral("正在执行命令 %1…").arg(command));
            module().onCommand(0, command, 0);
            m_window->setStatusText(texts::ready());
        } catch (...) {
            const platform::Error e = platform::currentError(QStringLiteral("Host.RunCommand"));
            if (m_window)
                m_window->setStatusText(QStringLiteral("命令 %1 失败").arg(command));
            m_application->showMessage(e.description(), host::mb::Critical, std::nullopt);
        }
    });
}

void Host::openLockStatus()
{
    if (!m_window)
        return;
    platform::guardDispatch("Host::openLockStatus", [&] {
        if (!m_administrator) {
            m_application->showMessage(texts::lockStatusRefused(), host::mb::Exclamation, lockview::LockStatusWindow::caption());
            return;
        }
        if (m_lockStatus) {
            auto *frame = qobject_cast<QMdiSubWindow *>(m_lockStatus->parentWidget());
            if (frame) {
                frame->showNormal();
                m_window->mdiArea()->setActiveSubWindow(frame);
            }
            m_lockStatus->refresh();
            return;
        }
        const auto application = m_application;
        auto *window = new lockview::LockStatusWindow(
            m_provider->sqlConnection(), data::JournalContext{m_userId, m_options.computer, {}},
            [application](const QString &text, int code, const QString &caption) {
                return application->showMessage(text, code, caption);
            });
        m_lockStatus = window;
        QMdiSubWindow *frame = m_window->mdiArea()->addSubWindow(window);
        frame->setAttribute(Qt::WA_DeleteOnClose);
        frame->setWindowIcon(m_window->windowIcon());
        // Wide enough for every column, within the frame's client area.
        const QSize room = m_window->mdiArea()->viewport()->size();
        frame->resize(std::min(room.width(), 1000), std::min(room.height(), 480));
        frame->show();
        m_window->mdiArea()->setActiveSubWindow(frame);
        window->setFocus();
    });
}

void Host::tellLockRemoved()
{
    if (m_toldLockRemoved || !m_window)
        return;
    m_toldLockRemoved = true;
    qWarning("quarn: 计算机 %s 上用户 %s 的登录锁已被他人清除；本程序不再续写心跳，也不会重新取得登录锁",
             qPrintable(m_options.computer), qPrintable(m_userId));
    // A standing notice: the status texts of later commands do not hide it.
    m_window->setNotice(texts::lockRemovedNotice());
    // Not from inside the beat that found it: the box's event loop runs on.
    QTimer::singleShot(0, this, [this] {
        platform::guardDispatch("Host::tellLockRemoved", [this] {
            if (m_application)
                m_application->showMessage(texts::lockRemovedMessage(), host::mb::Exclamation, QStringLiteral("登录锁已被清除"));
        });
    });
}

void Host::shutdown()
{
    if (!m_started)
        return;
    m_started = false;
    // The modules' windows go first: their code lives in the module.
    if (m_window) {
        m_window->mdiArea()->closeAllSubWindows();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    m_module.reset();
    // Unloading the module now, while the host objects are still alive, lets it drop the ones
    // it keeps for its lifetime in order, rather than at process exit.
    platform::ComponentRegistry::instance().freeUnusedLibraries();
    host::revokeHostClasses();
    if (m_application)
        m_application->detach(); // a module may keep the application object past this point
    m_application.reset();
    delete m_window.data();

    if (m_liveness)
        m_liveness->stop();
    if (m_lock) {
        RetryReport report;
        try {
            m_lock->remove(&report);
            setLogonLockHeld(false);
        } catch (const platform::Error &e) {
            m_lockLeftBehind = true;
            qWarning("quarn: 无法删除计算机 %s 上用户 %s 的登录锁（%d 次尝试，共 %.1f 秒），登录锁留在数据库中，"
                     "请管理员在用户登录管理中清除它：%s",
                     qPrintable(m_lock->row().computer), qPrintable(m_lock->row().userId), report.attempts, double(report.elapsedMs) / 1000.0,
                     qPrintable(e.description().simplified()));
        }
    }
    m_lock.reset();
    m_liveness.reset();
    m_database.reset();
    m_provider.reset();
}

} // namespace quarn
