// The example host's objects: its frame and the host objects a module asks for, as small as a
// host can make them.
#pragma once

#include <quarn/host/hostinterfaces.h>

#include <QMainWindow>
#include <QPointer>

class QMdiArea;

// The host's frame: modules' windows become its MDI children.
class Frame : public QMainWindow
{
public:
    Frame();
    QMdiArea *mdi() const { return m_mdi; }

private:
    QMdiArea *m_mdi;
};

// MainWindow: adopts a module's window into the frame (the frame owns it from then on).
class MainWindowObject final : public platform::Object<host::IMainWindow>
{
public:
    explicit MainWindowObject(Frame *frame) : m_frame(frame) {}
    void showChild(QPointer<platform::Form> &window) override;
    platform::ComPtr<platform::IUnknown> layoutHost() override;

private:
    QPointer<Frame> m_frame; // not owned: the frame may go first
};

class Environment final : public platform::Object<host::IHostEnvironment>
{
public:
    Environment(QString userId, platform::ComPtr<host::IDataProvider> provider, platform::ComPtr<host::IMainWindow> window)
        : m_userId(std::move(userId)), m_provider(std::move(provider)), m_window(std::move(window)) {}
    QString currentUserId() override { return m_userId; }
    platform::ComPtr<host::IDataProvider> provider() override { return m_provider; }
    platform::ComPtr<host::IMainWindow> mainWindow() override { return m_window; }

private:
    QString m_userId;
    platform::ComPtr<host::IDataProvider> m_provider;
    platform::ComPtr<host::IMainWindow> m_window;
};

class Application final : public platform::Object<host::IHostApplication>
{
public:
    explicit Application(platform::ComPtr<host::IHostEnvironment> environment) : m_environment(std::move(environment)) {}
    int showMessage(const QString &text, int buttons, const std::optional<QString> &caption) override;
    platform::ComPtr<host::IHostEnvironment> environment() override { return m_environment; }

private:
    platform::ComPtr<host::IHostEnvironment> m_environment;
};

class SqlFormatter final : public platform::Object<host::ISqlFormatter>
{
public:
    QString formatSql(const QString &pattern, const platform::VariantList &args) override;
};

// Draws a small picture for any id (a real host loads its own resources).
class PictureLoader final : public platform::Object<host::IResourceLoader>
{
public:
    QPixmap loadPicture(const QString &id, int kind, int &width, int &height) override;
};
