// The component registry file on any bytes: it loads or raises, never crashes; what loads can be
// queried and edited, and survives a save and a second load unchanged.
#include "fuzzcheck.h"

#include "platform/com/registryfile.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

using fuzzcheck::check;
using platform::Guid;
using platform::RegistryFile;

namespace {

QString registryPath()
{
    // The folder is created on the first call and shared by later runs in this process, so each
    // input overwrites the same components.json.
    static QTemporaryDir dir;
    check(dir.isValid(), "no temporary folder");
    return dir.filePath(QStringLiteral("components.json"));
}

void writeFile(const QString &path, const std::uint8_t *data, std::size_t size)
{
    QFile file(path);
    // Truncation matters because the path is reused: without it, the tail of a longer earlier
    // input would stay behind a shorter one.
    check(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "cannot write the registry file");
    check(file.write(reinterpret_cast<const char *>(data), qint64(size)) == qint64(size), "short write");
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    check(file.open(QIODevice::ReadOnly), "cannot read the saved registry");
    return file.readAll();
}

// Every identity that reads as one writes back as the same identity.
std::optional<Guid> identity(const QString &text)
{
    const auto g = Guid::parse(text);
    // Both directions are checked. Letter case may differ between the key and toString(), but no
    // other character may.
    if (g)
        check(Guid::parse(g->toString()) == g && g->toString().compare(text, Qt::CaseInsensitive) == 0,
              "an identity does not write back as read", text);
    return g;
}

void query(const RegistryFile &registry)
{
    const QJsonObject &root = registry.json();
    // A missing section is allowed; one that is present must be an object. Below, a missing
    // section yields an empty object, so its loop does nothing.
    for (const auto &name : {"typelibs", "classes", "progids", "interfaces"})
        check(!root.contains(QLatin1String(name)) || root.value(QLatin1String(name)).isObject(),
              "a loaded section is not an object", QLatin1String(name));
    for (const QString &key : root.value(QLatin1String("classes")).toObject().keys())
        if (const auto clsid = identity(key))
            if (const auto entry = registry.classEntry(*clsid))
                check(entry->clsid == *clsid, "a class entry under another identity", key);
    // The result is dropped: any string may be a key here, and the lookup only has to return.
    for (const QString &key : root.value(QLatin1String("progids")).toObject().keys())
        registry.classForProgId(key);
    for (const QString &key : root.value(QLatin1String("typelibs")).toObject().keys())
        if (const auto id = identity(key))
            registry.hasTypeLib(*id);
    for (const QString &key : root.value(QLatin1String("interfaces")).toObject().keys())
        if (const auto id = identity(key))
            registry.hasInterface(*id);
}

// Removing a class takes its entry and every programmatic name that maps to it.
void removeFirstClass(RegistryFile &registry)
{
    // keys() returns its own list, so removing a class inside the loop does not disturb the
    // iteration.
    for (const QString &key : registry.json().value(QLatin1String("classes")).toObject().keys()) {
        const auto clsid = Guid::parse(key);
        // Only a key spelled exactly as toString() writes it is tried; one that differs just in
        // letter case is passed over.
        if (!clsid || clsid->toString() != key)
            continue;
        registry.removeClass(*clsid);
        check(!registry.classEntry(*clsid), "a removed class is still there", key);
        // The names are read again after the removal. A name that maps to no class passes, since
        // clsid holds a value here.
        for (const QString &progId : registry.json().value(QLatin1String("progids")).toObject().keys())
            check(registry.classForProgId(progId) != clsid, "a removed class keeps a programmatic name", progId);
        return;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const QString path = registryPath();
    writeFile(path, data, size);
    RegistryFile registry(path);
    try {
        registry.load();
    } catch (const platform::Error &e) {
        // Just this one error number, with a description, counts as a proper refusal.
        check(e.number() == platform::errc::CannotCreateObject && !e.description().isEmpty(),
              "a bad registry file raised the wrong error", fuzzcheck::describe(e));
        check(registry.json().isEmpty(), "a registry that failed to load kept content");
        // fromRawData() wraps the input without copying it, which is enough as data outlives the
        // comparison.
        check(readFile(path) == QByteArray::fromRawData(reinterpret_cast<const char *>(data), qsizetype(size)),
              "loading changed the file");
        return 0;
    }
    // This runs outside any try block, so an error raised by a query escapes and ends the run as a
    // failure.
    query(registry);

    try {
        registry.save();
        const QByteArray saved = readFile(path);
        RegistryFile again(path);
        again.load();
        // Content is compared here, not bytes, because the input may be laid out differently from
        // what save() writes. From the first save on, the bytes must stay the same too.
        check(again.json() == registry.json(), "a saved registry loads differently", QString::fromUtf8(saved));
        again.save();
        check(readFile(path) == saved, "saving twice writes different files", QString::fromUtf8(saved));
    } catch (const platform::Error &e) {
        fuzzcheck::fail("a loaded registry could not be saved and loaded again", fuzzcheck::describe(e));
    }

    // Comes last because it changes the registry that the round trip above compares against.
    removeFirstClass(registry);
    return 0;
}
