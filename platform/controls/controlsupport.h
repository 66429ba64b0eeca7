#pragma once

// Private helpers of the controls; not installed for modules.

#include "../error.h"

#include <QObject>
#include <QString>

namespace platform::controls {

// The source text of an error a control raises: its designer name, else its kind.
inline QString errorSource(const QObject *control, const char *kind)
{
    const QString name = control ? control->objectName() : QString();
    return name.isEmpty() ? QString::fromLatin1(kind) : name;
}

} // namespace platform::controls
