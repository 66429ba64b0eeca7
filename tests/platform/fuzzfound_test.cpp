// Inputs the fuzz targets found, kept as regular tests.
#include "platform/com/registryfile.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace platform;

namespace {

constexpr Guid kRemoved = Guid::fromLiteral("{2B8F0C1E-6A4D-4E2B-9C31-7D5A0E4F1B22}");
constexpr Guid kKept = Guid::fromLiteral("{6E1D2C3B-4A59-4F8E-8B7A-1C2D3E4F5A6B}");

struct SpelledMapping
{
    const char *name;
    const char *progIdTarget; // how the file spells the removed class's identity
};

void PrintTo(const SpelledMapping &m, std::ostream *out) { *out << m.progIdTarget; }

class RemovedClassMapping : public ::testing::TestWithParam<SpelledMapping>
{
};

// A hand-edited file may spell an identity in lower case; Guid::parse reads it, so removing the
// class must take that programmatic name too, or it keeps resolving to a class that is gone.
TEST_P(RemovedClassMapping, GoesWithItsClassHoweverItIsSpelled)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("components.json"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArrayLiteral(R"({"classes": {")") + kRemoved.toString().toLatin1()
                   + QByteArrayLiteral(R"(": {"name": "cCommander", "library": "/opt/m.so"}},)")
                   + QByteArrayLiteral(R"( "progids": {"Spy.Commander": ")") + GetParam().progIdTarget
                   + QByteArrayLiteral(R"(", "Other.Class": ")") + kKept.toString().toLatin1()
                   + QByteArrayLiteral(R"("}})"));
    }
    RegistryFile registry(path);
    registry.load();
    ASSERT_EQ(registry.classForProgId(QStringLiteral("Spy.Commander")), kRemoved);

    registry.removeClass(kRemoved);

    EXPECT_FALSE(registry.classEntry(kRemoved));
    EXPECT_FALSE(registry.classForProgId(QStringLiteral("Spy.Commander")));
    EXPECT_EQ(registry.classForProgId(QStringLiteral("Other.Class")), kKept);
    registry.save();
    RegistryFile reloaded(path);
    reloaded.load();
    EXPECT_EQ(reloaded.json(), registry.json());
}

INSTANTIATE_TEST_SUITE_P(FuzzFound, RemovedClassMapping,
                         ::testing::Values(SpelledMapping{"UpperCase", "{2B8F0C1E-6A4D-4E2B-9C31-7D5A0E4F1B22}"},
                                           SpelledMapping{"LowerCase", "{2b8f0c1e-6a4d-4e2b-9c31-7d5a0e4f1b22}"},
                                           SpelledMapping{"MixedCase", "{2B8f0C1E-6a4D-4E2B-9C31-7D5A0E4F1B22}"}),
                         [](const auto &info) { return std::string(info.param.name); });

} // namespace
