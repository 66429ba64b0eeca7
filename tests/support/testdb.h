// A fresh database for one test, with the host's four tables (LogonInfo, AuditProject, Operator,
// edustudents) and no rows, on either engine:
//   SQLite      a file in a temporary folder, removed with the object;
//   PostgreSQL  a database of its own on the server named by LOGONSPY_TEST_PG_URL (for example
//               postgresql://logonspy@127.0.0.1:PORT/logonspy, password from PGPASSWORD; the
//               role needs CREATEDB), dropped with the object. Tests in parallel never meet.
//
// Typical use, one test body on every engine:
//     class ListingTest : public ::testing::TestWithParam<quarn::data::Engine> {
//         void SetUp() override {
//             if (auto why = TestDatabase::unavailableReason(GetParam()); !why.isEmpty())
//                 GTEST_SKIP() << why.toStdString();
//             db = std::make_unique<TestDatabase>(GetParam());
//         }
//         std::unique_ptr<TestDatabase> db;
//     };
//     INSTANTIATE_TEST_SUITE_P(Engines, ListingTest, ::testing::ValuesIn(TestDatabase::engines()),
//                              TestDatabase::paramName);
#pragma once

#include "quarn/data/dataprovider.h"

#include <QList>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace quarn::data {
// Names the engine in test output and in ctest's test names.
inline void PrintTo(Engine engine, std::ostream *out) { *out << engineName(engine).toStdString(); }
} // namespace quarn::data

class TestDatabase
{
public:
    using Engine = quarn::data::Engine;

    // Every engine, SQLite first; tests on one that is unavailable report themselves skipped.
    static std::vector<Engine> engines();
    // Why tests on `engine` cannot run here, for GTEST_SKIP(); empty when they can.
    static QString unavailableReason(Engine engine);
    // "SQLite" or "PostgreSQL", as a parameterised test's name suffix.
    static std::string paramName(const ::testing::TestParamInfo<Engine> &info);

    // Makes the database; raises platform::Error when the server refuses.
    explicit TestDatabase(Engine engine);
    ~TestDatabase();
    TestDatabase(const TestDatabase &) = delete;
    TestDatabase &operator=(const TestDatabase &) = delete;

    Engine engine() const { return m_engine; }
    // The database's address, for DataProvider::open() or a host under test.
    const QString &url() const { return m_url; }
    // A provider opened on the database (the same one for every call).
    platform::ComPtr<quarn::data::DataProvider> provider() const { return m_provider; }

    // Runs one statement; raises platform::Error.
    void exec(const QString &sql) const;
    // Drops what names LogonInfo's columns, so that a test can reshape them as the owner (who is
    // not bound by the rules anyway): on PostgreSQL its row-level rules, on SQLite the trigger that
    // records removed locks for the journal.
    void dropLogonInfoRules() const;
    // The rows of a query, each value as text: Null is a null QString, a date-time reads
    // "yyyy-mm-dd hh:mm:ss", a binary value its bytes in hex.
    QList<QStringList> rows(const QString &sql) const;

private:
    Engine m_engine;
    QString m_url;
    std::unique_ptr<QTemporaryDir> m_folder; // SQLite
    QString m_pgDatabase; // PostgreSQL
    platform::ComPtr<quarn::data::DataProvider> m_provider;
};
