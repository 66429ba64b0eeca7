#pragma once

// Owners of libpq's handles, so that no connection, result or cancel handle is held by a raw
// pointer. libpq's own header stays inside the data layer's sources: these declare the types
// only, and the deleters live in pghandles.cpp.

#include <memory>

struct pg_conn;
struct pg_result;
struct pg_cancel;

namespace quarn::data {

struct PgConnectionClose
{
    void operator()(pg_conn *conn) const;
};
struct PgResultClear
{
    void operator()(pg_result *result) const;
};
struct PgCancelFree
{
    void operator()(pg_cancel *cancel) const;
};

// A libpq connection (PQfinish), a result (PQclear) and a cancel handle (PQfreeCancel).
using PgConnection = std::unique_ptr<pg_conn, PgConnectionClose>;
using PgResult = std::unique_ptr<pg_result, PgResultClear>;
using PgCancel = std::unique_ptr<pg_cancel, PgCancelFree>;

} // namespace quarn::data
