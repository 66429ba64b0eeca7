// The registry file: the persisted list of type libraries, classes, programmatic names and the
// library that serves each class, kept as JSON in the user's and the system's folders.
#pragma once

#include "guid.h"

#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace platform {

// The persisted part of the component registry: which type libraries, classes, programmatic names
// and interfaces exist, and which shared library serves each class. Libraries are named by
// absolute path only. The file is JSON; a file that cannot be read or parsed raises an Error and is
// never overwritten by save() in that state.
class PLATFORM_EXPORT RegistryFile
{
public:
    // The file that QUARN_COMPONENT_REGISTRY names, else components.json in the user's
    // configuration folder (quarn/ under $XDG_CONFIG_HOME or ~/.config).
    static QString defaultPath();
    // The system-wide registries, read-only, asked after the user's: quarn/components.json in each
    // folder of $XDG_CONFIG_DIRS (/etc/xdg when unset), in that order. A system-wide install
    // registers its modules there (`quarn --registry /etc/xdg/quarn/components.json --register`).
    static QStringList systemPaths();

    explicit RegistryFile(QString path = defaultPath());

    const QString &path() const { return m_path; }

    // Reads the file; a file that does not exist reads as an empty registry.
    void load();
    // Writes the file atomically, creating its folder when needed.
    void save() const;

    struct ClassEntry
    {
        Guid clsid;
        QString name;
        QString progId;
        QString library; // absolute path
        Guid typeLib;
        QList<Guid> implements;
    };

    void setTypeLib(const Guid &id, const QString &name, const QString &version, const QString &library);
    void setClass(const ClassEntry &entry); // also maps its programmatic name to it
    void setInterface(const Guid &iid, const QString &name, const Guid &typeLib);
    // Removes the entries of these identities; a programmatic name goes only if it maps to `clsid`.
    void removeTypeLib(const Guid &id);
    void removeClass(const Guid &clsid);
    void removeInterface(const Guid &iid);

    std::optional<ClassEntry> classEntry(const Guid &clsid) const;
    std::optional<Guid> classForProgId(const QString &progId) const;
    bool hasTypeLib(const Guid &id) const;
    bool hasInterface(const Guid &iid) const;

    // The whole content, for tests and tools.
    const QJsonObject &json() const { return m_root; }

private:
    QString m_path;
    QJsonObject m_root;
};

} // namespace platform
