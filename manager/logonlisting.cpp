// Listing the logon locks: one listing statement, then one user lookup per row.

#include "frmlogonspy.h"

#include "host/hostservices.h"
#include "platform/controls/listview.h"
#include "platform/error.h"
#include "platform/format.h"
#include "texts.h"

using namespace logonspy;
using host::ComPtr;
using logonspy::texts::text;
using platform::IRecordset;

namespace {
const QString kProjectMissing = text(texts::ProjectMissing);
const QString kUserMissing = text(texts::UserMissing);
const QString kListing = text(texts::ListSelect) + text(texts::ListFrom) + text(texts::ListOrder);
// Built once: the lookup runs once per row.
const QString kStudentLookup = text(texts::StudentSelect) + text(texts::StudentFrom) + text(texts::StudentWhere);
const QString kOperatorLookup = text(texts::OperatorLookup);
const QString kRefreshSource = QStringLiteral("frmLogonSpy.RefreshLogonList");

// Closes and releases, on every path; a failure while letting go is of no use to anybody.
void release(ComPtr<IRecordset> &records, bool closeIfOpen)
{
    try {
        if (closeIfOpen && records && records->state() == IRecordset::Open)
            records->close();
    } catch (...) {
    }
    records.reset();
}
} // namespace

void frmLogonSpy::RefreshLogonList()
{
    ComPtr<host::IDatabaseConnection> connection;
    ComPtr<IRecordset> records;
    // The row being built: it joins the list whole, or, when a column fails, with the columns
    // filled so far.
    QStringList row;
    try {
        connection = m_services->connection();
        records = host::query(*connection, kListing);
        // Only now: a failing query leaves the previous list as it was.
        ListView1->clear();
        if (records->eof()) {
            m_services->showMessage(text(texts::NoLocks), host::mb::Information);
        } else {
            records->moveFirst();
            while (!records->eof()) {
                row.clear();
                const platform::Variant project = records->field(QStringLiteral("XMMC"));
                row << (project.isNull() ? kProjectMissing : project.toText());
                const QString user = GetLogonUserInfo(records->field(QStringLiteral("UserID")));
                row << (user.isEmpty() ? kUserMissing : user);
                row << records->field(QStringLiteral("Computer")).toText();
                row << platform::formatDateTime(records->field(QStringLiteral("LoginTime")));
                ListView1->addItem(row);
                row.clear();
                records->moveNext();
            }
        }
    } catch (...) {
        const platform::Error e = platform::currentError(kRefreshSource);
        try {
            if (!row.isEmpty())
                ListView1->addItem(row);
        } catch (...) {
        }
        try {
            m_services->showMessage(e.description(), host::mb::OkOnly);
        } catch (...) {
        }
    }
    release(records, true);
    connection.reset();
}

QString frmLogonSpy::GetLogonUserInfo(const platform::Variant &userId)
{
    ComPtr<host::IDatabaseConnection> connection;
    ComPtr<IRecordset> records;
    QString result;
    try {
        connection = m_services->connection();
        const auto formatter = m_services->sqlFormatter();
        const QString statement = formatter->formatSql(userId.isNumeric() ? kStudentLookup : kOperatorLookup, {userId});
        records = host::query(*connection, statement);
        // code(name) for an operator, academy(name) for a student; Null adds nothing.
        if (!records->eof()) {
            const QString second = records->field(1).toTextOrEmpty();
            const QString first = records->field(0).toTextOrEmpty();
            result.reserve(second.size() + first.size() + 2); // one allocation, of the exact size
            result.append(second).append(u'(').append(first).append(u')');
        }
    } catch (...) {
        const platform::Error e = platform::currentError(QString());
        release(records, false);
        connection.reset();
        throw e.withSource(text(texts::LookupSource) + e.source());
    }
    release(records, false);
    connection.reset();
    return result;
}
