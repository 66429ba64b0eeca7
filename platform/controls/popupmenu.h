// A pop-up menu whose items are addressed by name, shown without blocking.
#pragma once

#include "../export.h"

#include <QMenu>

namespace platform {

// A window menu used as a pop-up: items by name, shown at a point without blocking.
class PLATFORM_EXPORT PopupMenu : public QMenu
{
    Q_OBJECT
public:
    PopupMenu(const QString &name, const QString &caption, QWidget *parent);

    // The item's action carries `name` as its object name and `caption` as text and accessible name.
    QAction *addItem(const QString &name, const QString &caption);
    // 35601 for an unknown name.
    QAction *item(const QString &name) const;

    // Shows the items at `globalPos` and returns at once.
    void popupAt(const QPoint &globalPos);
};

} // namespace platform
