// Reading and writing the registry file; a file that cannot be read is reported and never
// overwritten, so that one bad file loses nobody's registrations.
#include "registryfile.h"

#include "../error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSaveFile>
#include <QStandardPaths>

namespace platform {

namespace {
// Keeps the registry as one JSON object in memory, m_root, with a section each for type libraries,
// classes, programmatic names and interfaces. Setters and removers change only that object, and
// save() writes it out whole. Call load() before edits that are to be saved, since whatever was
// not read in would be missing from the new file. Entries are keyed by the text of their identity,
// except programmatic names, which map to a class identity.
const QString kSource = QStringLiteral("ComponentRegistry");
const QString kTypeLibs = QStringLiteral("typelibs");
const QString kClasses = QStringLiteral("classes");
const QString kProgIds = QStringLiteral("progids");
const QString kInterfaces = QStringLiteral("interfaces");

// Uses the same error code as a class that cannot be created, so callers of ComponentRegistry see
// one kind of failure.
[[noreturn]] void fail(const QString &path, const QString &why)
{
    raise(errc::CannotCreateObject, kSource, QStringLiteral("component registry %1: %2").arg(path, why));
}

// Returns a copy, empty when the section is absent. Edits reach m_root only through putSection().
QJsonObject section(const QJsonObject &root, const QString &name) { return root.value(name).toObject(); }

// Dropping an empty section means that adding an entry and removing it again leaves no trace in
// the file.
void putSection(QJsonObject &root, const QString &name, const QJsonObject &value)
{
    if (value.isEmpty())
        root.remove(name);
    else
        root.insert(name, value);
}
} // namespace

// An environment variable that is set but empty counts as unset.
QString RegistryFile::defaultPath()
{
    const QString fromEnv = qEnvironmentVariable("QUARN_COMPONENT_REGISTRY");
    if (!fromEnv.isEmpty())
        return fromEnv;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/quarn/components.json");
}

QStringList RegistryFile::systemPaths()
{
    QStringList folders = QStandardPaths::standardLocations(QStandardPaths::GenericConfigLocation);
    // The standard locations include the user's own folder, which defaultPath() already covers;
    // left in, the user's file would be searched twice.
    folders.removeAll(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
    QStringList paths;
    for (const QString &folder : folders)
        paths.append(folder + QStringLiteral("/quarn/components.json"));
    return paths;
}

RegistryFile::RegistryFile(QString path) : m_path(std::move(path)) {}

void RegistryFile::load()
{
    // Cleared first and filled only after the last check, so a load that raises leaves an empty
    // registry, not a partial or stale one.
    m_root = {};
    QFile file(m_path);
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly))
        fail(m_path, QStringLiteral("cannot be read (%1)").arg(file.errorString()));
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError)
        fail(m_path, QStringLiteral("is not valid (%1 at offset %2)").arg(error.errorString()).arg(error.offset));
    // Valid JSON may still be an array, which is refused here. An existing file of zero bytes is
    // refused too; only a missing file reads as empty.
    if (!doc.isObject())
        fail(m_path, QStringLiteral("is not valid (not an object)"));
    const QJsonObject root = doc.object();
    // section() would read a wrongly typed section as empty, and the next edit would replace it.
    // Absent sections are fine, and unknown top-level keys stay in m_root and survive save().
    // Single entries are not checked here.
    for (const auto &name : {kTypeLibs, kClasses, kProgIds, kInterfaces})
        if (root.contains(name) && !root.value(name).isObject())
            fail(m_path, QStringLiteral("is not valid (%1 is not an object)").arg(name));
    m_root = root;
}

void RegistryFile::save() const
{
    const QFileInfo info(m_path);
    if (!QDir().mkpath(info.absolutePath()))
        fail(m_path, QStringLiteral("its folder cannot be created"));
    // QSaveFile writes to a temporary file and puts it in place on commit(), so a failure before
    // that leaves the old file whole.
    QSaveFile file(m_path);
    if (!file.open(QIODevice::WriteOnly))
        fail(m_path, QStringLiteral("cannot be written (%1)").arg(file.errorString()));
    file.write(QJsonDocument(m_root).toJson(QJsonDocument::Indented));
    // commit() also reports an earlier failed write, which is why write() is not checked itself.
    if (!file.commit())
        fail(m_path, QStringLiteral("cannot be written (%1)").arg(file.errorString()));
}

void RegistryFile::setTypeLib(const Guid &id, const QString &name, const QString &version, const QString &library)
{
    QJsonObject libs = section(m_root, kTypeLibs);
    libs.insert(id.toString(), QJsonObject{{"name", name}, {"version", version}, {"library", library}});
    putSection(m_root, kTypeLibs, libs);
}

// Replaces the whole entry for this identity. A name that belonged to another class now maps to
// this one. A class set first as A.App and then as B.App keeps both names mapped until
// removeClass().
void RegistryFile::setClass(const ClassEntry &entry)
{
    QJsonArray implements;
    for (const auto &iid : entry.implements)
        implements.append(iid.toString());
    QJsonObject classes = section(m_root, kClasses);
    classes.insert(entry.clsid.toString(), QJsonObject{{"name", entry.name},
                                                       {"progid", entry.progId},
                                                       {"library", entry.library},
                                                       {"typelib", entry.typeLib.toString()},
                                                       {"implements", implements}});
    putSection(m_root, kClasses, classes);
    // A class without a programmatic name is reachable by identity only.
    if (!entry.progId.isEmpty()) {
        QJsonObject progIds = section(m_root, kProgIds);
        progIds.insert(entry.progId, entry.clsid.toString());
        putSection(m_root, kProgIds, progIds);
    }
}

void RegistryFile::setInterface(const Guid &iid, const QString &name, const Guid &typeLib)
{
    QJsonObject interfaces = section(m_root, kInterfaces);
    interfaces.insert(iid.toString(), QJsonObject{{"name", name}, {"typelib", typeLib.toString()}});
    putSection(m_root, kInterfaces, interfaces);
}

void RegistryFile::removeTypeLib(const Guid &id)
{
    QJsonObject libs = section(m_root, kTypeLibs);
    libs.remove(id.toString());
    putSection(m_root, kTypeLibs, libs);
}

// Looks through every name instead of reading the class's own progid field, since several names
// may map to it. A name that another class has since taken over stays.
void RegistryFile::removeClass(const Guid &clsid)
{
    QJsonObject classes = section(m_root, kClasses);
    classes.remove(clsid.toString());
    putSection(m_root, kClasses, classes);
    QJsonObject progIds = section(m_root, kProgIds);
    // keys() is a separate list, so removing inside the loop is fine. Comparing parsed identities
    // ignores letter case, and text that does not parse matches no class.
    for (const auto &key : progIds.keys())
        if (Guid::parse(progIds.value(key).toString()) == clsid)
            progIds.remove(key);
    putSection(m_root, kProgIds, progIds);
}

void RegistryFile::removeInterface(const Guid &iid)
{
    QJsonObject interfaces = section(m_root, kInterfaces);
    interfaces.remove(iid.toString());
    putSection(m_root, kInterfaces, interfaces);
}

// The key must match the text from toString() exactly. Missing fields become empty strings, so an
// entry without a library is still returned and fails later in ComponentRegistry::load().
std::optional<RegistryFile::ClassEntry> RegistryFile::classEntry(const Guid &clsid) const
{
    const QJsonValue value = section(m_root, kClasses).value(clsid.toString());
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject o = value.toObject();
    ClassEntry entry;
    entry.clsid = clsid;
    entry.name = o.value("name").toString();
    entry.progId = o.value("progid").toString();
    entry.library = o.value("library").toString();
    // A missing or malformed type library becomes the null identity, and malformed interface
    // identities below are skipped, so neither hides the class.
    entry.typeLib = Guid::parse(o.value("typelib").toString()).value_or(Guid());
    for (const auto &v : o.value("implements").toArray())
        if (const auto g = Guid::parse(v.toString()))
            entry.implements.append(*g);
    return entry;
}

// A missing name and a malformed identity both give nullopt. The identity is not checked against
// the classes section, so classEntry() may still find nothing for it.
std::optional<Guid> RegistryFile::classForProgId(const QString &progId) const
{
    return Guid::parse(section(m_root, kProgIds).value(progId).toString());
}

// Tests only that the key is present, not what the entry holds.
bool RegistryFile::hasTypeLib(const Guid &id) const { return section(m_root, kTypeLibs).contains(id.toString()); }

bool RegistryFile::hasInterface(const Guid &iid) const
{
    return section(m_root, kInterfaces).contains(iid.toString());
}

} // namespace platform
