// Forced removal of logon locks: one workstation's, or all of them.

#include "frmlogonspy.h"

#include "host/hostservices.h"
#include "platform/controls/listview.h"
#include "platform/error.h"
#include "platform/sqltext.h"
#include "texts.h"

using namespace logonspy;
using host::ComPtr;
using logonspy::texts::text;

namespace {
// The single handler's message: lead-in, CR LF, the error's description. Called inside the
// handler's catch block, for whatever was thrown.
void reportFailure(host::Services &services, const char16_t *leadIn, const char16_t *caption, const char *procedure)
{
    const platform::Error e = platform::currentError(QString::fromLatin1(procedure));
    try {
        services.showMessage(text(leadIn) + QStringLiteral("\r\n") + e.description(), host::mb::Critical, text(caption));
    } catch (...) {
    }
}
} // namespace

void frmLogonSpy::DeleteSelectedLogon()
{
    ComPtr<host::IDatabaseConnection> connection;
    try {
        const auto selected = ListView1->selectedItem();
        if (!selected) {
            m_services->showMessage(text(texts::SelectFirst), host::mb::OkOnly);
            return;
        }
        if (m_services->showMessage(text(texts::DeleteQuestion), host::mb::OkCancel, text(texts::DeleteCaption)) == host::mb::Ok) {
            connection = m_services->connection();
            const QString computer = ListView1->subItem(*selected, 2);
            // The result is released unread: an empty one is no failure of a delete that has run.
            connection->execute(text(texts::DeleteByComputer) + platform::sqlTextLiteral(computer), host::IDatabaseConnection::Text);
            m_services->showMessage(text(texts::Deleted), host::mb::Information);
        }
        RefreshLogonList();
    } catch (...) {
        reportFailure(*m_services, texts::DeleteFailed, texts::DeleteFailedCaption, "frmLogonSpy.DeleteSelectedLogon");
    }
    connection.reset();
}

void frmLogonSpy::ClearAllLogonLocks()
{
    ComPtr<host::IDatabaseConnection> connection;
    try {
        if (m_services->showMessage(text(texts::ClearWarning), host::mb::YesNo + host::mb::Exclamation + host::mb::DefaultButton2,
                              text(texts::ClearCaption))
            == host::mb::No)
            return;
        if (m_services->showMessage(text(texts::ClearQuestion), host::mb::OkCancel, text(texts::ClearCaption)) == host::mb::Ok) {
            connection = m_services->connection();
            connection->execute(text(texts::ClearAll), host::IDatabaseConnection::Text);
            m_services->showMessage(text(texts::Cleared), host::mb::Information);
        }
        RefreshLogonList();
    } catch (...) {
        reportFailure(*m_services, texts::ClearFailed, texts::ClearFailedCaption, "frmLogonSpy.ClearAllLogonLocks");
    }
    connection.reset();
}
