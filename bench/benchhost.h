// The benchmark's host: the reference host's data layer and formatter with a scripted message
// box and no recording, so that a host call costs what it costs in a real host; and the module
// loaded from its library as a host loads it.
#pragma once

#include "host/hostinterfaces.h"
#include "quarn/data/dataprovider.h"

#include <QPointer>

#include <deque>

namespace platform {
class Form;
class ListView;
class Toolbar;
} // namespace platform

namespace bench {

inline const QString kBenchUser = QStringLiteral("5B7F2C69-D1E7-4B25-8E3A-6C29F07B5D14");
inline const QString kBenchComputer = QStringLiteral("BENCH-PC");
inline const QString kModule = QStringLiteral("VelmorLogonSpy.cCommander");

// Makes the module's statements run on `provider`'s connection as in the reference host: for the
// logged-on administrator on a workstation, every change journalled.
void asTheHostDoes(quarn::data::DataProvider &provider);
// The connection options of the reference host (one read snapshot per event-loop turn).
quarn::data::OpenOptions hostOpenOptions(bool create = false);

// The host for the benchmark: the reference host's data provider, connection and SQL formatter,
// and an application object that answers message boxes from a script. Unlike the test host it
// records nothing, so that a call costs what it costs in a real host.
class BenchHost
{
public:
    static BenchHost &instance();
    // Registers HostApplication, SqlFormatter and ResourceLoader in-process.
    void registerClasses();

    // The database behind Environment.Provider from now on.
    void setProvider(platform::ComPtr<quarn::data::DataProvider> provider) { m_provider = std::move(provider); }
    const platform::ComPtr<quarn::data::DataProvider> &provider() const { return m_provider; }

    // Answers of the next message boxes; once used up, every box answers OK.
    std::deque<int> answers;
    int messagesShown = 0;
    QString lastMessage;

    QPointer<platform::Form> window; // the last window given to ShowChild, while it lives

private:
    BenchHost() = default;
    platform::ComPtr<quarn::data::DataProvider> m_provider;
};

// The module loaded from VelmorLogonSpy.so by its programmatic name into this host, as the host
// loads it; open() sends "SPY" as the administrator and returns the manager window's controls.
class LoadedModule
{
public:
    explicit LoadedModule(const QString &registryFolder);
    ~LoadedModule();
    void open();

    platform::Form *window() const { return BenchHost::instance().window; }
    platform::ListView *list() const;
    platform::Toolbar *toolbar() const;

private:
    platform::ComPtr<host::IModule> m_module;
};

} // namespace bench
