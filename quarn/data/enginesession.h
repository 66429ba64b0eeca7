#pragma once

#include "platform/recordset.h"

#include <QString>

namespace quarn::data {

// One engine's way of running statements on an open connection. The connection keeps the
// engine-neutral rules (command kind, journal); a session knows its engine's handle, its value
// types, its error codes and how it recovers.
class EngineSession
{
public:
    virtual ~EngineSession() = default;

    // Makes the connection fit to run a statement: reopens it after a loss, checks session
    // settings. Raises platform::Error when it cannot.
    virtual void makeReady() = 0;

    // Runs exactly one statement. A text with a second statement after the first is refused
    // before anything runs. Rows come back buffered; a statement without rows gives a closed
    // recordset. Raises platform::Error with the engine's code and text.
    virtual platform::ComPtr<platform::IRecordset> run(const QString &sql) = 0;
};

} // namespace quarn::data
