// The component registry: registering the module, creating and unloading it, broken files and
// unsafe paths, and the order of the registry files.
#include "host/hostinterfaces.h"
#include "platform/com/entrypoints.h"
#include "platform/com/registry.h"
#include "platform/error.h"

#include "support/scopedenv.h"

#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <dlfcn.h>

using namespace platform;

namespace {
// The build passes the module's path in as a macro, so the tests load the library that was really
// built.
const QString kModulePath = QStringLiteral(LOGONSPY_MODULE_PATH);
constexpr Guid kCommander = Guid::fromLiteral("{055A7D3D-2B5C-457D-B313-095213F3D48E}");
constexpr Guid kTypeLib = Guid::fromLiteral("{B4212A18-969B-466D-BDCA-8CB6E0345CD1}");
constexpr Guid kDefaultInterface = Guid::fromLiteral("{9EE4C7A3-484A-4BBC-9B5C-B19D5C5C856E}");

// Points the process-wide ComponentRegistry at a file in a fresh temporary folder for each test.
// The registry object outlives the tests, so whatever a test leaves loaded or configured has to be
// undone in TearDown.
class Registry : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        path = dir.filePath(QStringLiteral("components.json"));
        // Only the path is set and no file is written yet, so a test that does not call writeFile
        // or register something starts without a registry file.
        ComponentRegistry::instance().setRegistryPath(path);
    }
    void TearDown() override
    {
        // Libraries that a test no longer uses are dropped here, so that the next test does not
        // start with the module still loaded. The empty path then returns the registry to its
        // default lookup.
        ComponentRegistry::instance().freeUnusedLibraries();
        ComponentRegistry::instance().setRegistryPath({});
    }
    QByteArray fileBytes() const
    {
        // A file that cannot be opened reads as empty bytes, the same as an empty file.
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    void writeFile(const QByteArray &bytes) const
    {
        // WriteOnly truncates, so each call replaces the whole registry. The ASSERT below returns
        // from this helper only, and the calling test goes on.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    QTemporaryDir dir;
    QString path;
};

// Gives the number of the Error that f raises, or 0 when it returns normally. Exceptions of other
// types pass through and fail the test.
int raisedBy(const std::function<void()> &f)
{
    try {
        f();
    } catch (const Error &e) {
        return e.number();
    }
    return 0;
}
} // namespace

TEST_F(Registry, RegisterWritesTheModuleIdentityIdempotentlyAndUnregisterRemovesExactlyIt)
{
    // Somebody else's entries must survive both calls.
    writeFile(R"({"classes":{"{11111111-2222-3333-4444-555555555555}":{"name":"Other","progid":"Other.Thing","library":"/opt/other.so"}},
                  "progids":{"Other.Thing":"{11111111-2222-3333-4444-555555555555}"}})");
    // Parsed and written out again, because the hand-written text above differs in layout from
    // what the registry saves. The comparison at the end is therefore about content and not about
    // white space.
    const QByteArray before = QJsonDocument::fromJson(fileBytes()).toJson();

    ComponentRegistry::instance().registerServer(kModulePath);
    const QByteArray once = fileBytes();
    ComponentRegistry::instance().registerServer(kModulePath);
    // The second registration must give the same bytes, so here the raw file is compared: a
    // duplicated or reordered entry would show.
    EXPECT_EQ(fileBytes(), once);

    // Read back through a separate RegistryFile, so the checks see what reached the disk and not
    // what the singleton remembers.
    RegistryFile file(path);
    file.load();
    const auto entry = file.classEntry(kCommander);
    ASSERT_TRUE(entry);
    EXPECT_EQ(entry->progId, QStringLiteral("VelmorLogonSpy.cCommander"));
    EXPECT_EQ(entry->name, QStringLiteral("cCommander"));
    EXPECT_TRUE(QDir::isAbsolutePath(entry->library));
    EXPECT_TRUE(entry->implements.contains(host::IModule::iid));
    EXPECT_EQ(file.classForProgId(QStringLiteral("VelmorLogonSpy.cCommander")), kCommander);
    EXPECT_TRUE(file.hasTypeLib(kTypeLib));
    EXPECT_TRUE(file.hasInterface(kDefaultInterface));
    EXPECT_TRUE(file.classForProgId(QStringLiteral("Other.Thing")));

    // Removal takes the class, its programmatic name, the type library and the interfaces
    // together; any one left behind would make the content differ from the start.
    ComponentRegistry::instance().unregisterServer(kModulePath);
    EXPECT_EQ(QJsonDocument::fromJson(fileBytes()).toJson(), before);
}

TEST_F(Registry, CreatesTheClassByProgIdAndUnloadsOnlyAfterTheLastRelease)
{
    ComponentRegistry::instance().registerServer(kModulePath);
    // Drops the module if registering left it loaded, so that the single unload counted at the end
    // belongs to the create call below.
    ComponentRegistry::instance().freeUnusedLibraries();
    auto &registry = ComponentRegistry::instance();
    const Guid clsid = registry.classIdFromProgId(QStringLiteral("VelmorLogonSpy.cCommander"));
    EXPECT_EQ(clsid, kCommander);
    {
        auto module = registry.create<host::IModule>(clsid);
        ASSERT_TRUE(module);
        // A second reference to the same module object, which must keep the library in memory
        // after the first one is reset.
        auto again = module.query<host::IModule>();
        EXPECT_EQ(registry.freeUnusedLibraries(), 0);
        EXPECT_TRUE(registry.isLoaded(kModulePath));
        module.reset();
        EXPECT_EQ(registry.freeUnusedLibraries(), 0); // `again` still holds it
    }
    // Both references ended with the block, so this call unloads exactly one library. Unloading
    // earlier would have left `again` pointing at code no longer mapped.
    EXPECT_EQ(registry.freeUnusedLibraries(), 1);
    EXPECT_FALSE(registry.isLoaded(kModulePath));
}

TEST_F(Registry, EntryPointsRefuseOtherClassesAndUnknownInterfaces)
{
    // Loaded directly and not through the registry, so the result codes of the entry points can be
    // checked before anything turns them into an Error.
    void *handle = ::dlopen(QFile::encodeName(kModulePath).constData(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(handle) << ::dlerror();
    auto getClassObject = reinterpret_cast<DllGetClassObjectFn>(::dlsym(handle, "DllGetClassObject"));
    auto canUnloadNow = reinterpret_cast<DllCanUnloadNowFn>(::dlsym(handle, "DllCanUnloadNow"));
    ASSERT_TRUE(getClassObject && canUnloadNow);

    // Starts as a non-null value, so the null check below proves that the failing call cleared it.
    // The same is done with `object` further down.
    void *out = reinterpret_cast<void *>(1);
    const Guid other = Guid::fromLiteral("{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(getClassObject(&other, &IClassFactory::iid, &out), hr::ClassNotAvailable);
    EXPECT_EQ(out, nullptr);

    EXPECT_EQ(canUnloadNow(), hr::Ok);
    ASSERT_EQ(getClassObject(&kCommander, &IClassFactory::iid, &out), hr::Ok);
    // adopt takes over the reference that getClassObject handed out. Adding another one would keep
    // the module busy, and the final canUnloadNow would not report Ok.
    auto factory = ComPtr<IClassFactory>::adopt(static_cast<IClassFactory *>(out));
    EXPECT_EQ(canUnloadNow(), hr::False);

    void *object = reinterpret_cast<void *>(1);
    // The class is right but the interface is unknown, so the refusal comes from the factory and
    // not from the entry point.
    EXPECT_EQ(factory->createInstance(nullptr, other, &object), hr::NoInterface);
    EXPECT_EQ(object, nullptr);

    factory->lockServer(true);
    factory.reset();
    EXPECT_EQ(canUnloadNow(), hr::False); // the lock still holds it
    // The factory that set the lock is gone, so a new one is fetched to release it. This works
    // because the lock counts for the module and not for one factory object.
    ASSERT_EQ(getClassObject(&kCommander, &IClassFactory::iid, &out), hr::Ok);
    factory = ComPtr<IClassFactory>::adopt(static_cast<IClassFactory *>(out));
    factory->lockServer(false);
    factory.reset();
    // Neither a lock nor a factory is left, so the module may go; only then is the handle closed.
    EXPECT_EQ(canUnloadNow(), hr::Ok);
    ::dlclose(handle);
}

TEST_F(Registry, BrokenFilesAndUnsafePathsGiveClearErrors)
{
    auto &registry = ComponentRegistry::instance();
    writeFile("{ not json");
    // An unreadable registry surfaces as the ordinary creation error, so callers need no separate
    // handling for a damaged file.
    EXPECT_EQ(raisedBy([&] { registry.classIdFromProgId(QStringLiteral("VelmorLogonSpy.cCommander")); }),
              errc::CannotCreateObject);
    // Registering into a broken file fails and leaves the file alone.
    EXPECT_NE(raisedBy([&] { registry.registerServer(kModulePath); }), 0);
    EXPECT_EQ(fileBytes(), QByteArray("{ not json"));

    // Valid JSON of the wrong shape: "classes" is an array where an object is expected, so the
    // parser succeeds and the class lookup has to cope.
    writeFile(R"({"classes":[]})");
    EXPECT_EQ(raisedBy([&] { registry.createInstance(kCommander, IUnknown::iid); }), errc::CannotCreateObject);

    // A relative library path is never loaded, even if such a file sits in the working directory.
    writeFile(QStringLiteral(R"({"classes":{"%1":{"name":"cCommander","library":"VelmorLogonSpy.so"}}})")
                  .arg(kCommander.toString())
                  .toUtf8());
    // Caught by hand and not with raisedBy, because the text matters here: the number alone would
    // not tell a refused path from a class that is not found.
    try {
        registry.createInstance(kCommander, IUnknown::iid);
        FAIL();
    } catch (const Error &e) {
        EXPECT_TRUE(e.description().contains(QStringLiteral("not absolute"))) << e.description().toStdString();
    }
    EXPECT_EQ(raisedBy([&] { registry.registerServer(QStringLiteral("VelmorLogonSpy.so")); }), errc::CannotCreateObject);

    // Now there is no registry file at all. The name passed as third argument must appear in the
    // message, since the identity alone says little to a user.
    QFile::remove(path);
    try {
        registry.createInstance(kCommander, IUnknown::iid, QStringLiteral("cCommander"));
        FAIL();
    } catch (const Error &e) {
        EXPECT_EQ(e.number(), errc::CannotCreateObject);
        EXPECT_TRUE(e.description().contains(QStringLiteral("cCommander"))) << e.description().toStdString();
    }
}

TEST_F(Registry, AHostClassThatIsNotRegisteredIsNamedInTheError)
{
    // No host registered its classes in this process: the module cannot reach HostApplication.
    ComponentRegistry::instance().registerServer(kModulePath);
    // Creating the module succeeds without a host; the host class is needed only once the "SPY"
    // command runs.
    auto module = ComponentRegistry::instance().create<host::IModule>(kCommander);
    try {
        module->onCommand(0, QStringLiteral("SPY"), 0);
        FAIL() << "the command must fail";
    } catch (const Error &e) {
        EXPECT_EQ(e.number(), errc::CannotCreateObject);
        EXPECT_TRUE(e.description().contains(QStringLiteral("HostApplication"))) << e.description().toStdString();
        // The message carries the identity as well as the name, so the missing registration can be
        // looked up in the file.
        EXPECT_TRUE(e.description().contains(host::IHostApplication::clsid.toString())) << e.description().toStdString();
    }
    // Any other command never reaches the host.
    EXPECT_TRUE(module->onCommand(0, QStringLiteral("OTHER"), 0).isEmpty());
}

// A system-wide install registers its modules in $XDG_CONFIG_DIRS/quarn/components.json: asked
// after the user's registry, and only when no registry was chosen on purpose.
TEST_F(Registry, SystemRegistriesAreAskedAfterTheUsersAndOnlyByDefault)
{
    auto &registry = ComponentRegistry::instance();
    const QString userFolder = dir.filePath(QStringLiteral("home")), systemFolder = dir.filePath(QStringLiteral("xdg"));
    const QString systemFile = systemFolder + QStringLiteral("/quarn/components.json");
    // The system file is filled through the registry itself, by choosing it as the explicit path
    // for a moment. Its folders do not exist yet, so registering has to create them.
    registry.setRegistryPath(systemFile);
    registry.registerServer(kModulePath);
    registry.freeUnusedLibraries();

    const ScopedEnv home("XDG_CONFIG_HOME", userFolder);
    // The first folder of the list does not exist, which shows that a missing file is passed over
    // and the search goes on to the next.
    const ScopedEnv system("XDG_CONFIG_DIRS", dir.filePath(QStringLiteral("absent")) + QLatin1Char(':') + systemFolder);
    const ScopedEnv noOverride("QUARN_COMPONENT_REGISTRY", std::nullopt);
    // The empty path ends the explicit choice made above; without it systemFile would stay the
    // only registry and the lookup order would not be tested.
    registry.setRegistryPath({});
    const QString progId = QStringLiteral("VelmorLogonSpy.cCommander");
    EXPECT_EQ(registry.lookupPaths(), (QStringList{userFolder + QStringLiteral("/quarn/components.json"),
                                                   dir.filePath(QStringLiteral("absent")) + QStringLiteral("/quarn/components.json"),
                                                   systemFile}));
    EXPECT_EQ(registry.classIdFromProgId(progId), kCommander);
    // The user's file does not exist yet, so both the name and the class are resolved from the
    // last path in the list.
    EXPECT_TRUE(registry.create<host::IModule>(kCommander));

    // The user's own entry for the name wins.
    RegistryFile user(userFolder + QStringLiteral("/quarn/components.json"));
    const Guid other = Guid::fromLiteral("{11111111-2222-3333-4444-555555555555}");
    // Same programmatic name but another class, so the identity that comes back tells which file
    // answered. The library need not exist, because nothing is created from this entry.
    user.setClass({other, QStringLiteral("Other"), progId, QStringLiteral("/opt/other.so"), kTypeLib, {}});
    user.save();
    EXPECT_EQ(registry.classIdFromProgId(progId), other);

    // A registry chosen by path or by QUARN_COMPONENT_REGISTRY is the only one.
    registry.setRegistryPath(path);
    // No file was written at the fixture's path, so both calls must fail although the system
    // registry still holds the class.
    EXPECT_EQ(raisedBy([&] { registry.classIdFromProgId(progId); }), errc::CannotCreateObject);
    EXPECT_EQ(raisedBy([&] { registry.createInstance(kCommander, IUnknown::iid); }), errc::CannotCreateObject);
    // Cleared again, so that the variable set next decides and not the explicit path, which
    // happens to be the same.
    registry.setRegistryPath({});
    const ScopedEnv chosen("QUARN_COMPONENT_REGISTRY", path);
    EXPECT_EQ(registry.lookupPaths(), QStringList{path});
    EXPECT_EQ(raisedBy([&] { registry.classIdFromProgId(progId); }), errc::CannotCreateObject);
}
