// The host's own toolbar pictures, drawn in code, so that the host ships no picture files.
#pragma once

#include <QPixmap>

namespace quarn::artwork {

// The host's own toolbar pictures, drawn at `size` × `size` pixels on a transparent ground.
QPixmap refresh(int size);
QPixmap remove(int size);
QPixmap clear(int size);

} // namespace quarn::artwork
