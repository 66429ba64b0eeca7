#include "databaseaddress.h"

#include "errorcodes.h"
#include "secretmask.h"

#include "platform/error.h"

#include <QDir>
#include <QUrl>

namespace quarn::data {

namespace {
const QString kSource = QStringLiteral("DataProvider");

[[noreturn]] void refuse(const QString &why)
{
    platform::raise(errc::BadArguments, kSource, why);
}

DatabaseAddress parseSqlite(const QString &url)
{
    const QString path = url.mid(int(sizeof("sqlite:") - 1));
    if (path.trimmed().isEmpty())
        refuse(QStringLiteral("the database address \"%1\" names no file").arg(url));
    DatabaseAddress a;
    a.engine = Engine::Sqlite;
    a.path = QDir::cleanPath(QDir::current().absoluteFilePath(path));
    return a;
}

DatabaseAddress parsePostgres(const QString &url)
{
    const QUrl u(url, QUrl::StrictMode);
    if (!u.password().isEmpty())
        refuse(QStringLiteral("a password must not be part of the database address; "
                              "give it through PGPASSWORD or ~/.pgpass"));
    const QString shown = u.toDisplayString(QUrl::RemovePassword);
    if (!u.isValid())
        refuse(QStringLiteral("the database address \"%1\" is not a valid URL").arg(shown));
    if (u.userName().isEmpty() || u.host().isEmpty())
        refuse(QStringLiteral("the database address \"%1\" must name a user and a host "
                              "(postgresql://USER@HOST:PORT/DBNAME)").arg(shown));
    if (u.hasQuery() || u.hasFragment())
        refuse(QStringLiteral("the database address \"%1\" has options, which are not supported").arg(shown));
    const QString name = u.path().mid(1);
    if (!u.path().startsWith(u'/') || name.isEmpty() || name.contains(u'/'))
        refuse(QStringLiteral("the database address \"%1\" must name one database after the host").arg(shown));
    DatabaseAddress a;
    a.engine = Engine::PostgreSql;
    a.user = u.userName();
    a.host = u.host();
    a.port = u.port(5432);
    a.databaseName = name;
    return a;
}
} // namespace

DatabaseAddress DatabaseAddress::parse(const QString &url)
{
    if (url.startsWith(QLatin1String("sqlite:"), Qt::CaseInsensitive))
        return parseSqlite(url);
    if (url.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive))
        return parsePostgres(url);
    refuse(QStringLiteral("unknown kind of database address \"%1\": expected sqlite:PATH or "
                          "postgresql://USER@HOST:PORT/DBNAME")
               .arg(withoutSecrets(QUrl(url).toDisplayString(QUrl::RemovePassword))));
}

QString DatabaseAddress::displayUrl() const
{
    if (engine == Engine::Sqlite)
        return QStringLiteral("sqlite:") + path;
    return QStringLiteral("postgresql://%1@%2:%3/%4").arg(user, host).arg(port).arg(databaseName);
}

} // namespace quarn::data
