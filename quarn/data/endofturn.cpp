// The high-priority event that marks the end of an event-loop turn.
#include "endofturn.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

namespace quarn::data {

namespace {
const QEvent::Type kEndOfTurn = QEvent::Type(QEvent::registerEventType());
}

EndOfTurn::EndOfTurn(std::function<void()> action)
    : m_action(std::move(action))
{
}

bool EndOfTurn::arm()
{
    // Events are delivered by the loop of the object's own thread, so a call from another thread
    // is turned down as well.
    if (!QCoreApplication::instance() || thread() != QThread::currentThread())
        return false;
    m_armed = true;
    // At most one event is queued: disarm() leaves it there, and a later arm() before its delivery
    // reuses it.
    if (!m_posted) {
        QCoreApplication::postEvent(this, new QEvent(kEndOfTurn), Qt::HighEventPriority);
        m_posted = true;
    }
    return true;
}

void EndOfTurn::customEvent(QEvent *event)
{
    if (event->type() != kEndOfTurn)
        return;
    m_posted = false;
    if (m_armed) {
        // Cleared before the action runs, so the action may call arm() again.
        m_armed = false;
        m_action();
    }
}

} // namespace quarn::data
