// The host's own user-visible texts.
#pragma once

#include <QString>

namespace quarn::texts {

inline QString hostTitle() { return QStringLiteral("Quarn"); }
inline QString ready() { return QStringLiteral("就绪"); }
inline QString logonManagerAction() { return QStringLiteral("用户登录管理器(&L)"); }
inline QString notLoggedOn() { return QStringLiteral("未登录"); }
inline QString lockStatusAction() { return QStringLiteral("登录锁状态(&K)"); }
// The host's own command (menu 系统, --command): opens the lock status window.
inline QString lockStatusCommand() { return QStringLiteral("LOCKS"); }
inline QString lockStatusRefused() { return QStringLiteral("只有管理员可以查看登录锁状态。请以管理员身份登录后再打开。"); }
// What a user whose logon lock an administrator removed is told, once.
inline QString lockRemovedMessage()
{
    return QStringLiteral("您的登录锁已被管理员清除。\n\n"
                          "系统已不再记录您在本机的登录：用户登录管理器中看不到您，其他用户可能同时打开您正在使用的项目，"
                          "本程序也不会再自动恢复这个登录锁。\n\n"
                          "您可以继续当前的操作，但请尽快保存工作，然后退出并重新登录，以重新取得登录锁。");
}
inline QString lockRemovedNotice() { return QStringLiteral("您的登录锁已被管理员清除，请保存工作后退出并重新登录"); }


} // namespace quarn::texts
