// The host's picture loader: the pictures modules ask for by id, drawn by the host.
#pragma once

#include "host/hostinterfaces.h"

namespace quarn {

// The host's pictures: "26" refresh, "24" delete, "ICO_CLEARPAR" clear, drawn by the host itself.
class ResourceLoader final : public platform::Object<host::IResourceLoader>
{
public:
    // Width and height 0 ask for the picture's own size (32×32) and receive it; other sizes are
    // drawn at that size. An unknown id or a kind other than bitmap, icon or picture raises.
    QPixmap loadPicture(const QString &id, int kind, int &width, int &height) override;

    static QStringList knownIds();
};

} // namespace quarn
