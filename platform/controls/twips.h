// Conversions between twips, the unit forms are laid out in, and the screen's pixels.
#pragma once

#include "../export.h"

class QWidget;

namespace platform::twips {

// Layout of forms and controls is in twips (1/1440 inch), held as single-precision values and
// converted with the screen's logical DPI: 15 twips are one pixel at 96 dpi.
PLATFORM_EXPORT float perPixel(const QWidget *widget);
PLATFORM_EXPORT float fromPixels(const QWidget *widget, int pixels);
// Rounds to the nearest pixel.
PLATFORM_EXPORT int toPixels(const QWidget *widget, float twips);

} // namespace platform::twips
