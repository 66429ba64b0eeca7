// Reads a database address: a SQLite path, or a PostgreSQL connection string that libpq checks
// and splits itself, so that every form libpq and psql know works here unchanged.

#include "databaseaddress.h"

#include "errorcodes.h"
#include "failuretexts.h"
#include "secretmask.h"

#include "platform/error.h"

#include <QDir>

#include <libpq-fe.h>

#include <cstring>
#include <memory>

namespace quarn::data {

namespace {
const QString kSource = QStringLiteral("DataProvider");

[[noreturn]] void refuse(const QString &why)
{
    platform::raise(errc::BadArguments, kSource, why);
}

// libpq quotes the part of the string it stumbled on, which may be a password written into a
// URI ("postgresql://user:secret@host:x/db"). Whatever stands between the user name and the "@"
// of such a URI is masked in the text; key/value passwords are masked by withoutSecrets().
QString withoutUriPassword(QString text, const QString &given)
{
    const qsizetype scheme = given.indexOf(QLatin1String("://"));
    if (scheme < 0)
        return text;
    const qsizetype from = scheme + 3;
    qsizetype end = given.indexOf(u'/', from);
    for (const QChar stop : {u'?', u'#'}) {
        const qsizetype at = given.indexOf(stop, from);
        if (at >= 0 && (end < 0 || at < end))
            end = at;
    }
    const QString authority = given.mid(from, end < 0 ? -1 : end - from);
    const qsizetype at = authority.lastIndexOf(u'@');
    const qsizetype colon = authority.indexOf(u':');
    if (at < 0 || colon < 0 || colon > at)
        return text;
    const QString secret = authority.mid(colon + 1, at - colon - 1);
    if (!secret.isEmpty())
        text.replace(secret, QStringLiteral("***"));
    return text;
}

DatabaseAddress parseSqlite(const QString &url)
{
    const QString path = url.mid(int(sizeof("sqlite:") - 1));
    if (path.trimmed().isEmpty())
        refuse(QStringLiteral("数据库地址“%1”没有写文件路径：请写 sqlite:文件路径。").arg(url));
    DatabaseAddress a;
    a.engine = Engine::Sqlite;
    a.path = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    return a;
}

struct OptionsFree
{
    void operator()(PQconninfoOption *options) const { PQconninfoFree(options); }
};

DatabaseAddress parsePostgres(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    char *error = nullptr;
    const std::unique_ptr<PQconninfoOption, OptionsFree> options(PQconninfoParse(utf8.constData(), &error));
    if (!options) {
        QString why = error ? QString::fromUtf8(error) : QStringLiteral("out of memory");
        PQfreemem(error);
        why = withoutSecrets(withoutUriPassword(failuretext::oneLine(why), text));
        refuse(QStringLiteral("数据库地址不是有效的 PostgreSQL 连接串（libpq：%1）：请写 "
                              "postgresql://用户@主机:端口/库名?参数、host=… dbname=… 或 service=名称，"
                              "或 sqlite:文件路径。")
                   .arg(why));
    }
    DatabaseAddress a;
    a.engine = Engine::PostgreSql;
    a.connectionString = text.trimmed();
    for (const PQconninfoOption *o = options.get(); o->keyword; ++o) {
        if (!o->val || !*o->val)
            continue;
        // libpq marks its secrets (password, sslpassword) for display as "*".
        if (o->dispchar && std::strcmp(o->dispchar, "*") == 0)
            refuse(QStringLiteral("数据库地址中不能写密码（%1）：请用环境变量 PGPASSWORD、~/.pgpass "
                                  "或连接参数 passfile 指明的密码文件。")
                       .arg(QString::fromLatin1(o->keyword)));
        a.settings.emplace_back(QByteArray(o->keyword), QByteArray(o->val));
    }
    return a;
}
} // namespace

bool DatabaseAddress::sets(const char *key) const
{
    for (const auto &[name, value] : settings)
        if (name == key)
            return true;
    return false;
}

DatabaseAddress DatabaseAddress::parse(const QString &text)
{
    if (text.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive))
        return parseSqlite(text);
    return parsePostgres(text);
}

QString DatabaseAddress::displayUrl() const
{
    if (engine == Engine::Sqlite)
        return QStringLiteral("sqlite:") + path;
    return connectionString;
}

} // namespace quarn::data
