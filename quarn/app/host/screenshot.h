// `--screenshot`: the frame as a PNG, with any dialog over it, even without a display.
#pragma once

#include <QString>

class QWidget;

namespace quarn {

// A PNG of `window` with any dialog open over it (a message box the start-up command raised)
// painted where it stands. Works without a display. Returns false when the file cannot be written.
bool saveScreenshot(QWidget *window, const QString &file);

} // namespace quarn
