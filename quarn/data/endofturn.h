// Runs an action when control returns to the event loop: how the turn's read snapshot ends
// before the host waits for the user.
#pragma once

#include <QObject>

#include <functional>

namespace quarn::data {

// Runs an action once control is back in the event loop of the thread that made the object: it
// posts itself one event of high priority, which the loop delivers before anything else it has
// queued (a nested loop, such as a dialog's, delivers it too). Without an event loop on this
// thread there is nobody to deliver it, and arm() says so.
class EndOfTurn final : public QObject
{
public:
    explicit EndOfTurn(std::function<void()> action);

    // Asks for the action at the end of this turn; false when no event loop could run it.
    bool arm();
    // The action is no longer due (it ran some other way).
    void disarm() { m_armed = false; }
    bool armed() const { return m_armed; }

protected:
    void customEvent(QEvent *event) override;

private:
    std::function<void()> m_action;
    bool m_armed = false;
    bool m_posted = false;
};

} // namespace quarn::data
