// Turns a failure's number (the engine's code, or one of the host's own) into a Chinese line with
// what to do; the engine's text follows on its own line, as it is what a search or an
// administrator needs.
#include "quarn/app/cli/failuremessage.h"


#include "quarn/data/databaseaddress.h"
#include "quarn/data/errorcodes.h"

#include "platform/error.h"

#include <QFileInfo>
#include <QRegularExpression>

#include <optional>

#include <cstdio>

namespace quarn::cli {

namespace {
// SQLite's primary result codes, as errors carry them.
constexpr int SqliteReadOnly = 8, SqliteIoError = 10, SqliteCorrupt = 11, SqliteFull = 13, SqliteCantOpen = 14,
              SqliteNotADatabase = 26;

bool startsInChinese(const QString &text)
{
    return !text.isEmpty() && text.front().unicode() >= 0x2E80;
}

// PostgreSQL's five-character code, which our texts carry as "(SQLSTATE xxxxx)".
QString sqlState(const QString &description)
{
    static const QRegularExpression code(QStringLiteral("SQLSTATE ([0-9A-Z]{5})"));
    const auto m = code.match(description);
    return m.hasMatch() ? m.captured(1) : QString();
}

struct Reason
{
    QString text;            // what happened and what to do
    bool withEngineText = true; // also the address and the engine's words
};

Reason reasonFor(const platform::Error &e, const data::DatabaseAddress *address)
{
    const QString &d = e.description();
    const QString state = sqlState(d);
    switch (e.number()) {
    case data::errc::NoDatabaseFile: {
        const QString path = address ? address->path : QString();
        if (QFileInfo::exists(path))
            return {QStringLiteral("数据库文件 %1 是空的。要在其中建立数据表，请加上 --create").arg(path), false};
        return {QStringLiteral("数据库文件 %1 不存在。要新建，请加上 --create；否则请检查路径").arg(path), false};
    }
    case SqliteFull: return {QStringLiteral("磁盘已满，数据库无法写入。请腾出磁盘空间后再试")};
    case SqliteReadOnly: return {QStringLiteral("数据库文件是只读的，无法写入。请检查文件及其所在文件夹的写权限")};
    case SqliteIoError: return {QStringLiteral("读写数据库文件时出现输入输出错误。请检查磁盘或网络共享是否正常，然后再试")};
    case SqliteCorrupt: return {QStringLiteral("数据库文件已损坏。请停止所有宿主，从备份恢复")};
    case SqliteCantOpen: return {QStringLiteral("无法打开数据库文件。请检查路径，以及文件和文件夹的权限")};
    case SqliteNotADatabase: return {QStringLiteral("这个文件不是数据库。请检查 --database 给出的路径")};
    case data::errc::PasswordRequired:
        return {QStringLiteral("需要数据库密码。请设置环境变量 PGPASSWORD，或在 ~/.pgpass 中写入密码（文件权限 0600）")};
    default: break;
    }
    // Ours, already in Chinese (busy, connection lost, no account, ...): as it is.
    if (startsInChinese(d))
        return {QString(), true};
    if (state == QLatin1String("53100"))
        return {QStringLiteral("数据库服务器的磁盘已满。请服务器管理员腾出空间后再试")};
    if (state == QLatin1String("25006"))
        return {QStringLiteral("数据库服务器只允许读（例如备用服务器）。请连接主服务器")};
    if (state.startsWith(QLatin1String("28")))
        return {QStringLiteral("数据库服务器拒绝登录。请检查数据库角色和密码")};
    if (state.startsWith(QLatin1String("57P")) || state.startsWith(QLatin1String("08")))
        return {QStringLiteral("数据库服务器已断开或正在停止。请确认服务器在运行，然后再试")};
    if (state == QLatin1String("42P01"))
        return {QStringLiteral("数据库中缺少宿主的数据表。请数据表的所有者加上 --create 运行一次 quarn")};
    if (state == QLatin1String("42501"))
        return {QStringLiteral("数据库服务器不允许这个角色这样做。请数据表的所有者检查账户和权限")};
    if (!address)
        return {QStringLiteral("原因见下行，请按其处理")};
    return {QStringLiteral("数据库报告了错误（见下行）。请按其说明处理，或告知数据库管理员")};
}
} // namespace

QStringList failureLines(const QString &what, const platform::Error &e, const QString &databaseUrl)
{
    std::optional<data::DatabaseAddress> address;
    if (!databaseUrl.isEmpty()) {
        try {
            address = data::DatabaseAddress::parse(databaseUrl);
        } catch (const platform::Error &) {
            // A wrong address fails on its own with its own message.
        }
    }
    const Reason reason = reasonFor(e, address ? &*address : nullptr);
    QStringList description = e.description().split(u'\n', Qt::SkipEmptyParts);
    QStringList lines;
    if (reason.text.isEmpty()) {
        lines.append(QStringLiteral("%1：%2").arg(what, description.value(0)));
        description.removeFirst();
    } else {
        lines.append(QStringLiteral("%1：%2").arg(what, reason.text));
    }
    if (address && reason.withEngineText && !e.description().contains(address->displayUrl()))
        lines.append(QStringLiteral("  数据库：%1").arg(address->displayUrl()));
    if (reason.withEngineText)
        for (const QString &line : description)
            lines.append(QStringLiteral("  %1").arg(line.trimmed()));
    return lines;
}

void printFailure(const QString &what, const platform::Error &e, const QString &databaseUrl)
{
    const QByteArray text = (QStringLiteral("quarn: ") + failureLines(what, e, databaseUrl).join(u'\n') + u'\n').toUtf8();
    std::fwrite(text.constData(), 1, std::size_t(text.size()), stderr);
}

} // namespace quarn::cli
