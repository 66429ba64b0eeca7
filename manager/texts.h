// The window's fixed texts and statement fragments, exactly as the users and the database see them.
#pragma once

#include <QString>

namespace logonspy::texts {

// A fixed text of this file as a QString.
inline QString text(const char16_t *fixed) { return QString::fromUtf16(fixed); }

inline constexpr char16_t Caption[] = u"用户登录管理器";
// windowFont() uses this both as the font's family and as the name its substitutes are registered
// under, so one change here moves both.
inline constexpr char16_t FontFamily[] = u"宋体";

// Listing
inline constexpr char16_t ListSelect[] = u"select LogonInfo.*,AuditProject.XMMC";
// The left join keeps a logon whose ProjID matches no project; its XMMC then comes back null. The
// leading space separates this fragment from the select list when the two are joined.
inline constexpr char16_t ListFrom[] = u" from LogonInfo left join AuditProject on LogonInfo.ProjID=AuditProject.XMID";
inline constexpr char16_t ListOrder[] = u" order by AuditProject.XMMC";
inline constexpr char16_t NoLocks[] = u"当前系统没有发生锁！";
inline constexpr char16_t ProjectMissing[] = u"(项目未打开或可能已被删除)";
inline constexpr char16_t UserMissing[] = u"(该操作员可能已被删除)";

// User lookup
inline constexpr char16_t StudentSelect[] = u"select name,academy ";
// The trailing space matters: with the fragments before and after it, this joins to "select
// name,academy from edustudents where ID=%d ".
inline constexpr char16_t StudentFrom[] = u"from edustudents ";
inline constexpr char16_t StudentWhere[] = u"where ID=%d ";
inline constexpr char16_t OperatorLookup[] = u"select CZYMC,CZYDM from Operator where CZYID='%s' ";
// The doubled backslash is an escape, so the text ends in a single one.
inline constexpr char16_t LookupSource[] = u"frmLogonSpy.GetLogonUserInfo()\\";

// Removing one workstation's locks
inline constexpr char16_t SelectFirst[] = u"请选择要删除的用户登录信息!";
inline constexpr char16_t DeleteQuestion[] =
    u"请确认产生用户登录信息的机器上没有正在运行Korvane，删除正常的信息将使影响用户的操作。仍然要强行清除登陆信息吗！？";
inline constexpr char16_t DeleteCaption[] = u"强行清除登陆信息警告";
// Ends at the equals sign: the computer's value has to follow before this is a complete statement.
inline constexpr char16_t DeleteByComputer[] = u"delete from LogonInfo where Computer=";
// A separate statement because in SQL "Computer=null" is true for no row; rows without a computer
// are matched only by "is null".
inline constexpr char16_t DeleteNullComputer[] = u"delete from LogonInfo where Computer is null";
inline constexpr char16_t Deleted[] = u"您已经删除了用户登录!";
inline constexpr char16_t DeleteFailed[] = u"删除用户登录信息时出现错误，可能的原因是:";
inline constexpr char16_t DeleteFailedCaption[] = u"删除信息错误！";

// Clearing every lock
inline constexpr char16_t ClearWarning[] = u"警告：此举将清除系统中所有的登录锁，可能会影响当前所有登录用户！是否继续？";
inline constexpr char16_t ClearQuestion[] =
    u"请确认产生用户登录信息的机器上没有正在运行Korvane，删除正常的信息将使影响用户的操作。仍然要强行清除锁吗！？";
inline constexpr char16_t ClearCaption[] = u"强行清除锁警告";
// With no where clause this removes every row of LogonInfo, whichever computer it belongs to.
inline constexpr char16_t ClearAll[] = u"delete from LogonInfo ";
inline constexpr char16_t Cleared[] = u"已清空所有的登录锁。";
inline constexpr char16_t ClearFailed[] = u"清除所有垃圾锁时出现错误，可能的原因是:";
inline constexpr char16_t ClearFailedCaption[] = u"删除锁错误！";

} // namespace logonspy::texts
