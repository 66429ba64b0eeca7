// Listing the logon locks: one listing statement, then one user lookup per row.

#include "frmlogonspy.h"

#include "host/hostservices.h"
#include "platform/controls/listview.h"
#include "platform/error.h"
#include "platform/format.h"
#include "texts.h"

using namespace logonspy;
using host::ComPtr;
using platform::IRecordset;

namespace {
const QString kProjectMissing = QString::fromUtf16(texts::ProjectMissing);
const QString kUserMissing = QString::fromUtf16(texts::UserMissing);
const QString kListing =
    QString::fromUtf16(texts::ListSelect) + QString::fromUtf16(texts::ListFrom) + QString::fromUtf16(texts::ListOrder);
// Built once: the lookup runs once per row.
const QString kStudentLookup = QString::fromUtf16(texts::StudentSelect) + QString::fromUtf16(texts::StudentFrom)
    + QString::fromUtf16(texts::StudentWhere);
const QString kOperatorLookup = QString::fromUtf16(texts::OperatorLookup);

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
    try {
        connection = host::connection();
        records = connection->execute(kListing, host::IDatabaseConnection::Text);
        // Only now: a failing query leaves the previous list as it was.
        ListView1->clear();
        if (records->eof()) {
            host::showMessage(QString::fromUtf16(texts::NoLocks), host::mb::Information);
        } else {
            records->moveFirst();
            while (!records->eof()) {
                const platform::Variant project = records->field(QStringLiteral("XMMC"));
                const auto item = ListView1->addItem(project.isNull() ? kProjectMissing : project.toText());
                const QString user = GetLogonUserInfo(records->field(QStringLiteral("UserID")));
                ListView1->setSubItem(item, 1, user.isEmpty() ? kUserMissing : user);
                ListView1->setSubItem(item, 2, records->field(QStringLiteral("Computer")).toText());
                ListView1->setSubItem(item, 3, platform::formatDateTime(records->field(QStringLiteral("LoginTime"))));
                records->moveNext();
            }
        }
    } catch (const platform::Error &e) {
        try {
            host::showMessage(e.description(), host::mb::OkOnly);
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
        connection = host::connection();
        const auto formatter = host::Services::sqlFormatter();
        const QString statement = formatter->formatSql(userId.isNumeric() ? kStudentLookup : kOperatorLookup, {userId});
        records = connection->execute(statement, host::IDatabaseConnection::Text);
        // code(name) for an operator, academy(name) for a student; Null adds nothing.
        if (!records->eof()) {
            const QString second = records->field(1).toTextOrEmpty();
            const QString first = records->field(0).toTextOrEmpty();
            result.reserve(second.size() + first.size() + 2); // one allocation, of the exact size
            result.append(second).append(u'(').append(first).append(u')');
        }
    } catch (const platform::Error &e) {
        release(records, false);
        connection.reset();
        throw e.withSource(QString::fromUtf16(texts::LookupSource) + e.source());
    }
    release(records, false);
    connection.reset();
    return result;
}
