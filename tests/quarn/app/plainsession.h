// A connection of libpq's own to a test database, nothing of the host's in between: what a
// hostile colleague with psql and a role's password has.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <libpq-fe.h>

// Logs in with libpq when constructed, runs SQL text with blocking calls and closes the connection
// when destroyed. A failed login throws nothing, so a caller asks connected() and error() before
// relying on run(). run() copies what it needs into a Result and frees the PGresult, so a Result
// stays usable after later calls. Copying is deleted because two owners would both finish the same
// PGconn.
class PlainSession
{
public:
    PlainSession(const QString &url, const QString &password)
    {
        const QUrl u(url);
        // These byte arrays stay named because values[] holds only their pointers until the
        // connect call returns. A URL without a port gets 5432, and mid(1) drops the slash before
        // the database name.
        const QByteArray host = u.host().toUtf8(), port = QByteArray::number(u.port(5432)), user = u.userName().toUtf8(),
                         name = u.path().mid(1).toUtf8(), secret = password.toUtf8();
        const char *const keys[] = {"host", "port", "user", "dbname", "password", nullptr};
        const char *const values[] = {host.constData(), port.constData(), user.constData(), name.constData(),
                                      secret.constData(), nullptr};
        m_conn = PQconnectdbParams(keys, values, 0);
    }
    ~PlainSession() { PQfinish(m_conn); }
    PlainSession(const PlainSession &) = delete;
    PlainSession &operator=(const PlainSession &) = delete;

    bool connected() const { return PQstatus(m_conn) == CONNECTION_OK; }
    QString error() const { return QString::fromUtf8(PQerrorMessage(m_conn)); }

    struct Result
    {
        bool ok = false;
        int rows = -1;
        QString error;
        QString first; // the first row's first value, if any
    };
    Result run(const QString &sql)
    {
        PGresult *r = PQexec(m_conn, sql.toUtf8().constData());
        Result out;
        const auto status = PQresultStatus(r);
        out.ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
        // PQcmdTuples gives an empty text for an error or a command that counts nothing, so rows
        // is then 0 and not -1.
        out.rows = status == PGRES_TUPLES_OK ? PQntuples(r) : QByteArray(PQcmdTuples(r)).toInt();
        out.error = QString::fromUtf8(PQresultErrorMessage(r));
        // SQL NULL also reads as an empty string here.
        if (status == PGRES_TUPLES_OK && PQntuples(r) > 0 && PQnfields(r) > 0)
            out.first = QString::fromUtf8(PQgetvalue(r, 0, 0));
        PQclear(r);
        return out;
    }
    int backendPid() const { return PQbackendPID(m_conn); }

private:
    PGconn *m_conn = nullptr;
};

