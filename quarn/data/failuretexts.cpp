#include "failuretexts.h"

#include <QStringList>

namespace quarn::data::failuretext {

namespace {
QString twoLines(const QString &what, const QString &engineText)
{
    const QString detail = oneLine(engineText);
    return detail.isEmpty() ? what : what + QLatin1Char('\n') + detail;
}

QString seconds(double value) { return QString::number(value, 'f', 1); }
} // namespace

QString oneLine(const QString &text)
{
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
    return twoLines(QStringLiteral("数据库忙：等待其他连接释放锁 %1 秒后放弃，未作任何更改。").arg(seconds(waitedSeconds)),
                    engineText);
}

QString statementTime(double waitedSeconds, int boundSeconds, const QString &engineText)
{
    return twoLines(QStringLiteral("数据库忙：语句执行 %1 秒仍未完成（上限 %2 秒），已被取消，未作任何更改。")
                        .arg(seconds(waitedSeconds))
                        .arg(boundSeconds),
                    engineText);
}

QString cancelledForExit(const QString &engineText)
{
    return twoLines(QStringLiteral("宿主程序正在退出，语句已取消。"), engineText);
}

} // namespace quarn::data::failuretext
