// A toolbar of buttons addressed by key, with pictures from an image list, docked along the top
// of its window.
#pragma once

#include "../export.h"
#include "imagelist.h"

#include <QPointer>
#include <QToolBar>

#include <vector>

namespace platform {

class ImageList;

// A toolbar docked along the top edge of its parent, spanning its width, whose buttons are
// addressed by key (exact, case-sensitive) and take their pictures from an image list by key.
// Each button shows its caption under its picture and its hint as tooltip.
class PLATFORM_EXPORT Toolbar : public QToolBar
{
    Q_OBJECT
public:
    explicit Toolbar(QWidget *parent);

    // 35602 for a key already present, 380 for an empty key.
    void addButton(const QString &key, const QString &caption, const QString &hint);
    QStringList buttonKeys() const;
    // The button's action (for tests and accessibility); 35601 for an unknown key.
    QAction *button(const QString &key) const;

    // The list is not owned and must outlive its use by the toolbar.
    void setImageList(ImageList *images);
    ImageList *imageList() const { return m_images; }

    // 35601 for an unknown button or picture key; 35613 while the toolbar has no image list.
    void setButtonImage(const QString &buttonKey, const QString &imageKey);
    // The picture key a button shows; empty when it has none.
    QString buttonImage(const QString &buttonKey) const;

    // The current height, in twips.
    float heightTwips() const;

    // Simulates a click on the button with this key, as a user's click does (for tests).
    void click(const QString &key);

signals:
    // A button was clicked; its key.
    void buttonClick(const QString &key);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    bool event(QEvent *event) override;

private:
    struct Button
    {
        QString key;
        QAction *action = nullptr;
        QString imageKey;
    };

    void dock();
    Button &findButton(const QString &key);
    const Button *lookUp(const QString &key) const;
    void applyImages();

    QPointer<ImageList> m_images;
    std::vector<Button> m_buttons;
};

} // namespace platform
