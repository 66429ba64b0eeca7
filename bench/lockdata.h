// The benchmark's data: a deterministic lock table of N rows with its projects, operators and
// students, the same on every machine.
#pragma once

#include "host/hostinterfaces.h"
#include "quarn/data/engine.h"

#include <QString>

#include <cstdint>
#include <optional>
#include <vector>

namespace bench {

// A deterministic picture of a long-running installation: 200 projects, 5,000 operators (some
// identifiers with a single quote), 50,000 students, and N logon locks, half of students, half of
// operators, about a fifth pointing at a project that no longer exists, some at users that are
// gone. The same N gives the same rows on every machine.
struct LockData
{
    struct Project { int id; QString name; };
    struct Operator { QString id; std::optional<QString> name; QString code; };
    struct Student { std::int64_t id; QString name; std::optional<QString> academy; };
    struct Lock
    {
        QString computer;
        int projectId;
        bool student;          // UserID stored as a number
        std::int64_t studentId;
        QString operatorId;
        QString loginTime;     // "yyyy-mm-dd hh:mm:ss"
    };

    std::vector<Project> projects;
    std::vector<Operator> operators;
    std::vector<Student> students;
    std::vector<Lock> locks;

    static LockData generate(int lockCount);

    // Fills the host's four tables, which must exist and be empty, through `connection`, and adds
    // the keys an installation has on the looked-up columns (without them every lookup scans a
    // table, and that scan is all one would measure). A student's UserID is a number on SQLite,
    // and its digits in PostgreSQL's text column.
    void write(host::IDatabaseConnection &connection, quarn::data::Engine engine) const;
};

} // namespace bench
