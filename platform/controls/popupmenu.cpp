// Pop-up menu items by name.
#include "popupmenu.h"

#include "controlsupport.h"

#include <QAction>

namespace platform {

// Keeps no list of its own: the menu's actions are the items, and each action's object name is the
// key. addItem() writes that name after refusing empty and repeated ones, and item() scans the
// actions for it.
PopupMenu::PopupMenu(const QString &name, const QString &caption, QWidget *parent)
    : QMenu(caption, parent)
{
    setObjectName(name);
}

QAction *PopupMenu::addItem(const QString &name, const QString &caption)
{
    // Items are looked up by name, so a name must say which one.
    if (name.isEmpty())
        platform::raise(errc::InvalidPropertyValue, controls::errorSource(this, "Menu"));
    // The comparison is exact, so "Copy" and "copy" count as two items.
    for (const QAction *action : actions()) {
        if (action->objectName() == name)
            platform::raise(errc::KeyNotUnique, controls::errorSource(this, "Menu"));
    }
    // Added only once both checks have passed, so a refused name leaves the menu unchanged.
    QAction *action = addAction(caption);
    action->setObjectName(name);
    return action;
}

QAction *PopupMenu::item(const QString &name) const
{
    for (QAction *action : actions()) {
        if (action->objectName() == name)
            return action;
    }
    platform::raise(errc::ElementNotFound, controls::errorSource(this, "Menu"));
}

void PopupMenu::popupAt(const QPoint &globalPos)
{
    popup(globalPos);
}

} // namespace platform
