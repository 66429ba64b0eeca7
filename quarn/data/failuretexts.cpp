// Composing the connection failure messages.
#include "failuretexts.h"

#include <QStringList>

namespace quarn::data::failuretext {

namespace {
QString twoLines(const QString &what, const QString &engineText)
{
    // Folded first, so that engine text made only of whitespace counts as empty and adds no second
    // line.
    const QString detail = oneLine(engineText);
    return detail.isEmpty() ? what : what + QLatin1Char('\n') + detail;
}

// One decimal, always with a point: 12.34 gives "12.3" and 5 gives "5.0".
QString seconds(double value) { return QString::number(value, 'f', 1); }
} // namespace

QString oneLine(const QString &text)
{
    // Trims both ends and turns each inner run of whitespace into one space: "a\n\tb\n" becomes "a
    // b".
    return text.simplified();
}

QString refused(const QString &engineText)
{
    return twoLines(QStringLiteral("无法连接数据库服务器，语句未执行。"), engineText);
}

QString lostDuring(bool changesData, const QString &engineText)
{
    return twoLines(changesData ? QStringLiteral("执行语句时与数据库服务器的连接中断，无法确定更改是否已保存。")
                                : QStringLiteral("执行查询时与数据库服务器的连接中断，查询未完成。"),
                    engineText);
}

QString lostTransaction(const QString &engineText)
{
    return twoLines(QStringLiteral("与数据库服务器的连接已中断，未提交的事务已被服务器回滚，语句未执行。"), engineText);
}

QString lockWait(double waitedSeconds, const QString &engineText)
{
    // The number is filled in before twoLines() appends the engine's text, so a "%1" inside that
    // text stays as it is.
    return twoLines(QStringLiteral("数据库忙：等待其他连接释放锁 %1 秒后放弃，未作任何更改。").arg(seconds(waitedSeconds)),
                    engineText);
}

QString statementTime(double waitedSeconds, int boundSeconds, const QString &engineText)
{
    // arg() fills the lowest placeholder left, so the time waited must come before the bound.
    return twoLines(QStringLiteral("数据库忙：语句执行 %1 秒仍未完成（上限 %2 秒），已被取消，未作任何更改。")
                        .arg(seconds(waitedSeconds))
                        .arg(boundSeconds),
                    engineText);
}

QString noAnswer(bool changesData, double waitedSeconds)
{
    const QString what = QStringLiteral("数据库服务器 %1 秒没有回应，连接已放弃；").arg(seconds(waitedSeconds));
    // A silent server leaves no text to quote, so this message stays on one line and bypasses
    // twoLines().
    return what + (changesData ? QStringLiteral("无法确定更改是否已保存，下一条语句将重新连接。")
                               : QStringLiteral("查询未完成，下一条语句将重新连接。"));
}

QString openFailed(const QString &engineText)
{
    // libpq's own messages (its English ones: a translated libpq shows its text alone).
    struct Cause
    {
        // A piece of the English message, searched for anywhere in the text, whatever its case.
        const char *says;
        // UTF-8 without a closing full stop, which the final template adds.
        const char *means;
    };
    // The order ranks the causes: when the text holds several, the entry nearest the top wins.
    // Text with both "certificate verify failed" and "Connection refused" is reported as a
    // certificate problem.
    static const Cause causes[] = {
        {"certificate verify failed", "服务器的证书不是由所信任的 CA 签发的：请把本站点的 CA 证书放到 "
                                      "~/.postgresql/root.crt，或在连接串中用 sslrootcert 指明"},
        {"does not match host name", "服务器证书上的名字与连接串中的主机名不符：连接串的 host 须写证书上的名字"},
        {"root certificate file", "找不到 CA 证书文件：请把本站点的 CA 证书放到 ~/.postgresql/root.crt，"
                                  "或在连接串中用 sslrootcert 指明"},
        {"no encryption", "服务器只接受加密连接：请在连接串中写 sslmode=verify-full 并给出本站点的 CA 证书"},
        {"server does not support SSL", "服务器不接受加密连接，而连接串要求加密"},
        {"read-only", "连接串中的服务器都不是可写的主服务器（可能正在主备切换），请稍后再试"},
        {"hot standby", "连接串中的服务器都不是可写的主服务器（可能正在主备切换），请稍后再试"},
        {"password authentication failed", "数据库服务器不接受此用户的密码"},
        {"timeout expired", "在限定时间内没有连上数据库服务器"},
        {"Connection refused", "数据库服务器没有在所给的地址和端口上运行"},
    };
    // Stays when no entry matches, as with a translated or empty text, so the first line is still
    // a whole sentence.
    QString cause = QStringLiteral("无法连接数据库服务器");
    for (const Cause &c : causes)
        if (engineText.contains(QLatin1String(c.says), Qt::CaseInsensitive)) {
            cause = QString::fromUtf8(c.means);
            break;
        }
    return twoLines(QStringLiteral("无法打开数据库：%1。").arg(cause), engineText);
}

QString cancelledForExit(const QString &engineText)
{
    return twoLines(QStringLiteral("宿主程序正在退出，语句已取消。"), engineText);
}

} // namespace quarn::data::failuretext
