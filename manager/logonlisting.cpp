// Listing the logon locks: one listing statement, then one user lookup per row.

#include "frmlogonspy.h"

#include "host/hostservices.h"
#include "platform/controls/listview.h"
#include "platform/error.h"
#include "platform/format.h"
#include "texts.h"

#include <QPointer>

#include <algorithm>
#include <exception>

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

// "second(first)", written into `text` at its final size: in the storage it has when that is
// large enough and not shared, else in one allocation.
void writeInBrackets(QString &text, QStringView second, QStringView first)
{
    text.resize(second.size() + first.size() + 2);
    QChar *out = text.data();
    out = std::copy(second.begin(), second.end(), out);
    *out++ = u'(';
    out = std::copy(first.begin(), first.end(), out);
    *out = u')';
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

// The host may release the module or delete this window inside any call out to it (Execute, a
// field read, the message box): the procedure holds the services itself and touches the list
// only while the window is there. A window gone ends the procedure quietly, without a message.
void frmLogonSpy::RefreshLogonList()
{
    const std::shared_ptr<host::Services> services = m_services;
    const QPointer<frmLogonSpy> self(this);
    // A host that runs the window's commands inside one of this listing's calls (an event loop in
    // Execute) starts a newer listing: from then on the list is the newer one's.
    const quint64 listing = ++m_listings;
    const auto mine = [&] { return self && m_listings == listing; };
    ComPtr<host::IDatabaseConnection> connection;
    ComPtr<IRecordset> records;
    // The row being built: it joins the list whole, or, when a column fails, with the `filled`
    // columns so far and the workstation it was read from. Its four texts are kept from row to
    // row (the list copies their characters), so that the texts written here, the user's and the
    // time's, reuse their storage instead of being made and freed once per row.
    QStringList row(4);
    qsizetype filled = 0;
    platform::Variant computer;
    std::exception_ptr computerUnread;
    platform::VariantList lookupValues(1); // the lookup's one value, its storage kept from row to row
    try {
        connection = services->connection();
        records = host::query(*connection, kListing);
        if (!mine()) {
            // Gone, or superseded, while the statement ran: nothing to fill, nobody to tell.
        } else if (ListView1->clear(); records->eof()) {
            // The list is cleared only now: a failing query leaves the previous list as it was.
            services->showMessage(text(texts::NoLocks), host::mb::Information);
        } else {
            records->moveFirst();
            while (!records->eof()) {
                filled = 0;
                computerUnread = nullptr;
                // Read ahead of its column, so that an item that stops short still knows the
                // workstation stored in its row; a failure to read it counts at its column.
                try {
                    computer = records->field(QStringLiteral("Computer"));
                } catch (...) {
                    computer = platform::Variant();
                    computerUnread = std::current_exception();
                }
                // Each value read is used once: its text is moved into the row, not shared.
                // (No conditional expression here: one with a constant on one side copies both.)
                platform::Variant project = records->field(QStringLiteral("XMMC"));
                if (project.isNull())
                    row[0] = kProjectMissing;
                else
                    row[0] = std::move(project).toText();
                filled = 1;
                lookupValues[0] = records->field(QStringLiteral("UserID"));
                lookUpUser(*services, lookupValues, row[1]);
                if (row[1].isEmpty())
                    row[1] = kUserMissing;
                filled = 2;
                if (computerUnread)
                    std::rethrow_exception(computerUnread);
                // A text is moved into the row (the Variant keeps its type, empty).
                if (computer.type() == platform::Variant::Type::Text)
                    row[2] = std::move(computer).toText();
                else
                    row[2] = computer.toText();
                filled = 3;
                platform::formatDateTime(records->field(QStringLiteral("LoginTime")), row[3]);
                filled = 4;
                if (!mine())
                    break;
                const auto item = ListView1->addItem(row);
                // A text is its own stored value; anything else is kept with the item.
                if (computer.type() != platform::Variant::Type::Text)
                    ListView1->setTag(item, computer);
                filled = 0;
                records->moveNext();
            }
        }
    } catch (...) {
        const platform::Error e = platform::currentError(kRefreshSource);
        if (mine()) {
            try {
                if (filled > 0) {
                    const auto item = ListView1->addItem(row.first(filled));
                    // The item stops short of its workstation column: it keeps the stored value.
                    if (filled > 2 && computer.type() == platform::Variant::Type::Text)
                        computer = platform::Variant(row.at(2)); // its text went into the row
                    if (!computerUnread)
                        ListView1->setTag(item, computer);
                }
            } catch (...) {
            }
            try {
                services->showMessage(e.description(), host::mb::OkOnly);
            } catch (...) {
            }
        }
    }
    release(records, true);
    connection.reset();
}

QString frmLogonSpy::GetLogonUserInfo(const platform::Variant &userId)
{
    const std::shared_ptr<host::Services> services = m_services; // the window may go meanwhile
    const platform::VariantList values{userId};
    QString result;
    lookUpUser(*services, values, result);
    return result;
}

void frmLogonSpy::lookUpUser(host::Services &services, const platform::VariantList &values, QString &result)
{
    ComPtr<host::IDatabaseConnection> connection;
    ComPtr<IRecordset> records;
    try {
        connection = services.connection();
        const QString statement = services.formatSql(values[0].isNumeric() ? kStudentLookup : kOperatorLookup, values);
        records = host::query(*connection, statement);
        // code(name) for an operator, academy(name) for a student; Null adds nothing.
        if (records->eof()) {
            result.truncate(0); // keeps its storage for the next row; a null text stays null
        } else {
            writeInBrackets(result, records->field(1).toTextOrEmpty(), records->field(0).toTextOrEmpty());
        }
    } catch (...) {
        const platform::Error e = platform::currentError(QString());
        release(records, false);
        connection.reset();
        throw e.withSource(text(texts::LookupSource) + e.source());
    }
    release(records, false);
    connection.reset();
}
