#pragma once

// Executions of prepared statements sent ahead on the session's connection in pipeline mode, their
// results taken one at a time in the order they were sent. Every send and every wait goes through
// the session's bounded exchange (PgSession::flush(), PgSession::nextResult()): sending many never
// stalls on a socket that is full because nobody reads the server's answers, and a server that
// stops answering ends the wait within the session's bound. Only pgsession.cpp and
// pgreadahead.cpp include this header.

#include "pgsession.h"

#include <deque>

namespace quarn::data {

class PgSession::ReadAhead
{
public:
    explicit ReadAhead(PgSession &session) : m_session(session) {}

    // Whether the connection is in pipeline mode on behalf of this object.
    bool active() const { return m_active; }
    // Statements sent whose results were not taken yet.
    std::size_t inFlight() const { return m_queries; }

    // Queues one execution of the prepared statement `name`; false when the connection cannot
    // take it (then nothing more should be sent).
    bool send(const QByteArray &name, const PgParameters &values);
    // Ends a batch and sends it: the server answers what was queued without waiting for more.
    // Raises as PgSession::flush() does.
    void sync();

    // The result of the first statement not taken yet, waited for. Null when no result can
    // come (the connection broke). Raises as PgSession::nextResult() does, when the server does
    // not answer within the session's bound.
    PgResult takeFirst();

    // Reads and drops every result still coming and leaves pipeline mode. False when that could
    // not be done; the connection is then unusable and the caller makes a new one. Never raises.
    bool discard();

    // Forgets everything in flight without reading it: the connection is gone.
    void forget();

private:
    bool start();
    // The connection's next result (null at the end of a statement's results, or when the
    // connection broke: see m_broken).
    PgResult next();

    PgSession &m_session;
    bool m_active = false;
    bool m_broken = false;
    std::size_t m_queries = 0;
    // What comes next from the server, in order: a statement's result ('q') or a batch's end ('s').
    std::deque<char> m_expected;
};

} // namespace quarn::data
