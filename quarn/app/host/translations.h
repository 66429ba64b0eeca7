// Chinese for Qt's own texts (standard buttons, dialogs), whatever the system locale.
#pragma once

namespace quarn {

// The host speaks Simplified Chinese whatever the system locale: Qt's own texts (standard
// buttons, dialogs) come from its zh_CN translations. Returns false when those are missing.
bool installChineseTranslations();

} // namespace quarn
