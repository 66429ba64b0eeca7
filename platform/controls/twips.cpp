// Twips to pixels and back through the screen's logical DPI (96 where none is known).
#include "twips.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace platform::twips {

namespace {
constexpr float TwipsPerInch = 1440.0f;
constexpr int FallbackDpi = 96;

int logicalDpi(const QWidget *widget)
{
    int dpi = 0;
    if (widget)
        dpi = widget->logicalDpiX();
    else if (const QScreen *screen = QGuiApplication::primaryScreen())
        dpi = qRound(screen->logicalDotsPerInchX());
    return dpi > 0 ? dpi : FallbackDpi;
}
} // namespace

float perPixel(const QWidget *widget)
{
    return TwipsPerInch / float(logicalDpi(widget));
}

float fromPixels(const QWidget *widget, int pixels)
{
    return float(pixels) * perPixel(widget);
}

int toPixels(const QWidget *widget, float twips)
{
    if (!std::isfinite(twips))
        return 0;
    // Clamped to what a widget can be, so that absurd twip values cannot overflow the int.
    const double pixels = std::round(double(twips) / double(perPixel(widget)));
    return int(std::clamp(pixels, -double(QWIDGETSIZE_MAX), double(QWIDGETSIZE_MAX)));
}

} // namespace platform::twips
