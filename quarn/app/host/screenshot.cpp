// Grabbing the frame and painting open dialogs where they stand.
#include "quarn/app/host/screenshot.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QWidget>

namespace quarn {

// Grabs the window into a pixmap, paints other visible top-level dialogs over it and saves the
// result as PNG.
bool saveScreenshot(QWidget *window, const QString &file)
{
    QPixmap shot = window->grab();
    QPainter painter(&shot);
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w == window || !w->isVisible() || !w->isWindow() || !(w->windowType() == Qt::Dialog))
            continue;
        // Screen position relative to the window: a dialog at (300, 200) over a window at (100,
        // 50) lands at (200, 150).
        const QPoint at = w->geometry().topLeft() - window->geometry().topLeft();
        painter.drawPixmap(at, w->grab());
    }
    painter.end();
    return shot.save(file, "PNG");
}

} // namespace quarn
