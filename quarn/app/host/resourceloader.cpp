// Pictures by id and kind, at their own size or the size asked for.
#include "quarn/app/host/resourceloader.h"

#include "quarn/app/host/artwork.h"

#include "platform/error.h"

namespace quarn {

namespace {
const QString kSource = QStringLiteral("ResourceLoader.LoadPicture");
constexpr int kOwnSize = 32;
constexpr int kLargest = 1024;
// The classic loader's number for a resource that is not there.
constexpr int kResourceNotFound = 326;

struct Entry
{
    const char *id;
    QPixmap (*draw)(int);
};
const Entry kPictures[] = {
    {"26", &artwork::refresh},
    {"24", &artwork::remove},
    {"ICO_CLEARPAR", &artwork::clear},
};
} // namespace

QStringList ResourceLoader::knownIds()
{
    QStringList ids;
    for (const auto &e : kPictures)
        ids << QString::fromLatin1(e.id);
    return ids;
}

QPixmap ResourceLoader::loadPicture(const QString &id, int kind, int &width, int &height)
{
    if (kind != Bitmap && kind != Icon && kind != Picture)
        platform::raise(platform::errc::InvalidPropertyValue, kSource,
                        QStringLiteral("不支持的图片类型 %1（只支持 0 位图、1 图标、3 图片）").arg(kind));
    if (width < 0 || height < 0 || width > kLargest || height > kLargest || (width == 0) != (height == 0))
        platform::raise(platform::errc::InvalidPropertyValue, kSource,
                        QStringLiteral("图片尺寸无效：%1×%2").arg(width).arg(height));
    for (const auto &e : kPictures) {
        if (id != QLatin1String(e.id))
            continue; // exact and case-sensitive, as resource names are
        if (width == 0) {
            width = kOwnSize;
            height = kOwnSize;
        }
        QPixmap picture = e.draw(qMax(width, height));
        return width == height ? picture : picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    platform::raise(kResourceNotFound, kSource, QStringLiteral("宿主资源中没有标识为“%1”的图片").arg(id));
}

} // namespace quarn
