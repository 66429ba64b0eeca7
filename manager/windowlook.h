// How the manager window looks: its font, with a CJK stand-in where the named one is missing,
// and its icon.
#pragma once

#include <QFont>
#include <QIcon>

namespace logonspy::windowlook {

// "宋体" 9 pt, regular; where that family is not installed, an installed CJK family stands in for
// it, so that Chinese never shows as boxes.
QFont windowFont();
// The window's own icon, drawn in 16 colours at 16×16 and 32×32.
QIcon windowIcon();

} // namespace logonspy::windowlook
