// Toolbar buttons by key, each with its caption under its picture.
#include "toolbar.h"

#include "controlsupport.h"
#include "../dispatchguard.h"
#include "imagelist.h"
#include "twips.h"

#include <QAction>
#include <QEvent>
#include <QToolButton>

#include <algorithm>

namespace platform {

// Keeps a strip of buttons along the top of the parent widget. m_buttons ties each key to its
// action and picture key, and lookUp() is the one search that the keyed calls go through. Changes
// to buttons, pictures, font or style end in dock(), which recomputes the geometry from the size
// hint. The parent's resizes reach it through an event filter, which event() moves along when the
// parent changes.
Toolbar::Toolbar(QWidget *parent)
    : QToolBar(parent)
{
    setMovable(false);
    setFloatable(false);
    setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    if (parent)
        parent->installEventFilter(this);
    dock();
}

void Toolbar::addButton(const QString &key, const QString &caption, const QString &hint)
{
    if (key.isEmpty())
        platform::raise(errc::InvalidPropertyValue, controls::errorSource(this, "Toolbar"));
    if (lookUp(key))
        platform::raise(errc::KeyNotUnique, controls::errorSource(this, "Toolbar"));

    QAction *action = addAction(caption);
    action->setObjectName(key);
    action->setToolTip(hint);
    if (QWidget *widget = widgetForAction(action))
        widget->setAccessibleName(caption);
    // The signal reaches the window's handler from a mouse event: nothing may escape it.
    connect(action, &QAction::triggered, this, [this, key] {
        // `key` is the outer lambda's own copy, since the argument of addButton() may be gone by
        // the time of a click. The inner lambda runs at once and can refer to that copy.
        guardDispatch("Toolbar::buttonClick", [this, &key] { emit buttonClick(key); });
    });
    m_buttons.push_back({key, action, QString()});
    dock();
}

QStringList Toolbar::buttonKeys() const
{
    QStringList keys;
    keys.reserve(qsizetype(m_buttons.size()));
    for (const Button &button : m_buttons)
        keys.append(button.key);
    return keys;
}

QAction *Toolbar::button(const QString &key) const
{
    const Button *found = lookUp(key);
    if (!found)
        platform::raise(errc::ElementNotFound, controls::errorSource(this, "Toolbar"));
    return found->action;
}

void Toolbar::setImageList(ImageList *images)
{
    m_images = images;
    // Without a list the last icon size stays, while applyImages() clears the pictures.
    if (images)
        setIconSize(QSize(images->imageWidth(), images->imageHeight()));
    applyImages();
    dock();
}

void Toolbar::setButtonImage(const QString &buttonKey, const QString &imageKey)
{
    // Looked up first, so an unknown button raises 35601 even while there is no image list.
    Button &target = findButton(buttonKey);
    if (!m_images)
        platform::raise(errc::ImageListNotInitialized, controls::errorSource(this, "Toolbar"));
    if (!m_images->contains(imageKey))
        platform::raise(errc::ElementNotFound, controls::errorSource(this, "Toolbar"));
    target.action->setIcon(QIcon(m_images->picture(imageKey)));
    target.imageKey = imageKey;
    dock();
}

QString Toolbar::buttonImage(const QString &buttonKey) const
{
    const Button *found = lookUp(buttonKey);
    if (!found)
        platform::raise(errc::ElementNotFound, controls::errorSource(this, "Toolbar"));
    return found->imageKey;
}

float Toolbar::heightTwips() const
{
    return twips::fromPixels(this, height());
}

void Toolbar::click(const QString &key)
{
    QAction *action = button(key);
    // Through the button widget, so that a disabled or hidden button behaves as for a user.
    if (auto *toolButton = qobject_cast<QToolButton *>(widgetForAction(action)))
        toolButton->click();
    else
        action->trigger();
}

bool Toolbar::eventFilter(QObject *watched, QEvent *event)
{
    // Filtering the parent's events places the toolbar before the parent's own resizeEvent runs,
    // so a layout pass there reads the toolbar's final height.
    if (watched == parentWidget() && event->type() == QEvent::Resize)
        dock();
    return QToolBar::eventFilter(watched, event);
}

bool Toolbar::event(QEvent *event)
{
    // The base class goes first, so that dock() reads a size hint that already reflects the new
    // layout, font or style.
    const bool handled = QToolBar::event(event);
    switch (event->type()) {
    case QEvent::LayoutRequest:
    case QEvent::FontChange:
    case QEvent::StyleChange:
        dock();
        break;
    // parentWidget() is still the old parent here and already the new one at ParentChange, so the
    // filter is taken off the one and put on the other.
    case QEvent::ParentAboutToChange:
        if (QWidget *parent = parentWidget())
            parent->removeEventFilter(this);
        break;
    case QEvent::ParentChange:
        if (QWidget *parent = parentWidget())
            parent->installEventFilter(this);
        dock();
        break;
    default:
        break;
    }
    return handled;
}

void Toolbar::dock()
{
    const QWidget *parent = parentWidget();
    // Without a parent, or as a window of its own, the toolbar has no edge to dock to and keeps
    // its geometry.
    if (!parent || isWindow())
        return;
    // In a parent 800 pixels wide, with a hint 40 high, this is (0, 0, 800, 40).
    const QRect docked(0, 0, parent->width(), sizeHint().height());
    if (geometry() != docked)
        setGeometry(docked);
}

Toolbar::Button &Toolbar::findButton(const QString &key)
{
    // Casting const away is sound because this method is not const, so m_buttons is not either.
    if (const Button *found = lookUp(key))
        return const_cast<Button &>(*found);
    platform::raise(errc::ElementNotFound, controls::errorSource(this, "Toolbar"));
}

const Toolbar::Button *Toolbar::lookUp(const QString &key) const
{
    const auto found = std::find_if(m_buttons.begin(), m_buttons.end(),
                                    [&key](const Button &button) { return button.key == key; });
    // The pointer leads into m_buttons, so it holds only until addButton() next grows the vector.
    return found == m_buttons.end() ? nullptr : &*found;
}

void Toolbar::applyImages()
{
    for (Button &button : m_buttons) {
        // A picture key the current list lacks gives an empty icon but stays stored: the picture
        // returns once a list that has the key is set.
        const bool shown = m_images && !button.imageKey.isEmpty() && m_images->contains(button.imageKey);
        button.action->setIcon(shown ? QIcon(m_images->picture(button.imageKey)) : QIcon());
    }
}

} // namespace platform
