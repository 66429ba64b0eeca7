#pragma once

#include <QString>

// The host's own user-visible texts.
namespace quarn::texts {

inline QString hostTitle() { return QStringLiteral("Quarn"); }
inline QString ready() { return QStringLiteral("就绪"); }
inline QString logonManagerAction() { return QStringLiteral("用户登录管理器(&L)"); }
inline QString notLoggedOn() { return QStringLiteral("未登录"); }

} // namespace quarn::texts
