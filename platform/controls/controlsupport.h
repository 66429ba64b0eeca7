#pragma once

// Private helpers of the controls; not installed for modules.

#include "../error.h"

#include <QDebug>
#include <QObject>
#include <QString>

#include <exception>

namespace platform::controls {

// The source text of an error a control raises: its designer name, else its kind.
inline QString errorSource(const QObject *control, const char *kind)
{
    const QString name = control ? control->objectName() : QString();
    return name.isEmpty() ? QString::fromLatin1(kind) : name;
}

// Runs handler code inside Qt event dispatch, where no exception may pass: logs and drops it.
template<typename Function>
void runGuarded(const char *where, Function &&function) noexcept
{
    try {
        function();
    } catch (const Error &error) {
        qWarning("%s: error %d (%s): %s", where, int(error.number()), qUtf8Printable(error.source()),
                 qUtf8Printable(error.description()));
    } catch (const std::exception &error) {
        qWarning("%s: %s", where, error.what());
    } catch (...) {
        qWarning("%s: unknown exception", where);
    }
}

} // namespace platform::controls
