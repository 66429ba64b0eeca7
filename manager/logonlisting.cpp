// Listing the logon locks: one listing statement, then one user lookup per row.

#include "frmlogonspy.h"

#include "host/hostservices.h"
#include "platform/controls/listview.h"
#include "platform/error.h"
#include "platform/format.h"
#include "texts.h"

#include <algorithm>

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

// "second(first)", written at its final size in one allocation.
QString withInBrackets(QStringView second, QStringView first)
{
    QString text(second.size() + first.size() + 2, Qt::Uninitialized);
    QChar *out = text.data();
    out = std::copy(second.begin(), second.end(), out);
    *out++ = u'(';
    out = std::copy(first.begin(), first.end(), out);
    *out = u')';
    return text;
}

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
        // The list of one value is kept from row to row: one allocation less a lookup.
        m_lookupValues.resize(1);
        m_lookupValues[0] = userId;
        const QString statement = formatter->formatSql(userId.isNumeric() ? kStudentLookup : kOperatorLookup, m_lookupValues);
        records = host::query(*connection, statement);
        // code(name) for an operator, academy(name) for a student; Null adds nothing.
        if (!records->eof())
            result = withInBrackets(records->field(1).toTextOrEmpty(), records->field(0).toTextOrEmpty());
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
