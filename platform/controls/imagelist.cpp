// Pictures by key; their size is fixed once the list holds any.
#include "imagelist.h"

#include "controlsupport.h"

#include <algorithm>

namespace platform {

namespace {
// Pictures already in the list keep the size they were added at, so the size is fixed then.
void checkSizeChange(const ImageList &list, int pixels)
{
    // The count is tested before the value, so a list that holds pictures refuses even a size of
    // 0, or the size it already has, with ImageListReadOnly.
    if (list.count() > 0)
        platform::raise(errc::ImageListReadOnly, controls::errorSource(&list, "ImageList"));
    if (pixels < 1)
        platform::raise(errc::InvalidPropertyValue, controls::errorSource(&list, "ImageList"));
}
} // namespace

ImageList::ImageList(QObject *parent)
    : QObject(parent)
{
}

void ImageList::setImageWidth(int pixels)
{
    checkSizeChange(*this, pixels);
    m_width = pixels;
}

void ImageList::setImageHeight(int pixels)
{
    checkSizeChange(*this, pixels);
    m_height = pixels;
}

void ImageList::add(const QString &key, const QPixmap &picture)
{
    if (picture.isNull())
        platform::raise(errc::InvalidPicture, controls::errorSource(this, "ImageList"));
    if (key.isEmpty())
        platform::raise(errc::InvalidPropertyValue, controls::errorSource(this, "ImageList"));
    // Keeps keys unique, which lets picture() stop at its first match.
    if (contains(key))
        platform::raise(errc::KeyNotUnique, controls::errorSource(this, "ImageList"));
    const QSize size(m_width, m_height);
    // The aspect ratio is given up so that every stored picture has exactly the list's size: in a
    // 16 by 16 list, a 32 by 16 picture is squeezed to half its width.
    m_images.emplace_back(key, picture.size() == size
                                   ? picture
                                   : picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

QPixmap ImageList::picture(const QString &key) const
{
    const auto found = std::find_if(m_images.begin(), m_images.end(),
                                    [&key](const auto &image) { return image.first == key; });
    // The raise must not return, since the end iterator would be dereferenced below.
    if (found == m_images.end())
        platform::raise(errc::ElementNotFound, controls::errorSource(this, "ImageList"));
    return found->second;
}

bool ImageList::contains(const QString &key) const
{
    return std::any_of(m_images.begin(), m_images.end(),
                       [&key](const auto &image) { return image.first == key; });
}

void ImageList::clear()
{
    // With the count back at 0 the size can be set again; until then the last width and height
    // stay in force.
    m_images.clear();
}

} // namespace platform
