// A list of pictures by key, all of one size, for toolbars and lists.
#pragma once

#include "../export.h"

#include <QObject>
#include <QPixmap>

#include <vector>

namespace platform {

// Pictures by key, all of one size. The size can be changed only while the list is empty (35611
// otherwise); keys are exact and case-sensitive.
class PLATFORM_EXPORT ImageList : public QObject
{
    Q_OBJECT
public:
    explicit ImageList(QObject *parent = nullptr);

    int imageWidth() const { return m_width; }
    int imageHeight() const { return m_height; }
    // In pixels; 380 for a size below 1, 35611 when the list holds pictures.
    void setImageWidth(int pixels);
    void setImageHeight(int pixels);

    // Adds `picture` under `key`, scaled to the list's size. A null picture raises 481, an empty
    // key 380, a key already present 35602.
    void add(const QString &key, const QPixmap &picture);
    // 35601 for an unknown key.
    QPixmap picture(const QString &key) const;
    bool contains(const QString &key) const;
    int count() const { return int(m_images.size()); }
    void clear();

private:
    int m_width = 16;
    int m_height = 16;
    std::vector<std::pair<QString, QPixmap>> m_images;
};

} // namespace platform
