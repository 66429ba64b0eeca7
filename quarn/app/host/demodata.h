// The demo data (`--demo`): a small realistic set of projects, operators, students and logon
// locks for trying the host out.
#pragma once

namespace quarn {

class HostDatabase;

// A small realistic data set for trying the host out: projects, operators (the administrator
// among them), students and logon locks from several workstations, one of them days old.
namespace demodata {

// Whether LogonInfo, AuditProject, Operator and edustudents are all without rows.
bool isEmpty(HostDatabase &database);

// Fills an empty database in one transaction and returns true; a database that holds any row
// in those tables is left as it is and false comes back. Raises platform::Error.
bool fillIfEmpty(HostDatabase &database);

} // namespace demodata
} // namespace quarn
