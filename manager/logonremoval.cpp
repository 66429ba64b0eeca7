// Forced removal of logon locks: one workstation's, or all of them.

#include "frmlogonspy.h"

#include "host/hostservices.h"
#include "platform/controls/listview.h"
#include "platform/error.h"
#include "texts.h"

using namespace logonspy;
using host::ComPtr;

namespace {
QString t(const char16_t *s) { return QString::fromUtf16(s); }

// A text literal: in single quotes, each single quote inside doubled, so the name stays data.
QString textLiteral(const QString &value)
{
    QString quoted = value;
    quoted.replace(u'\'', QStringLiteral("''"));
    return u'\'' + quoted + u'\'';
}

// The single handler's message: lead-in, CR LF, the error's description.
void reportFailure(const char16_t *leadIn, const char16_t *caption, const platform::Error &e)
{
    try {
        host::showMessage(t(leadIn) + QStringLiteral("\r\n") + e.description(), host::mb::Critical, t(caption));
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
            host::showMessage(t(texts::SelectFirst), host::mb::OkOnly);
            return;
        }
        if (host::showMessage(t(texts::DeleteQuestion), host::mb::OkCancel, t(texts::DeleteCaption)) == host::mb::Ok) {
            connection = host::connection();
            const QString computer = ListView1->subItem(*selected, 2);
            connection->execute(t(texts::DeleteByComputer) + textLiteral(computer), host::IDatabaseConnection::Text);
            host::showMessage(t(texts::Deleted), host::mb::Information);
        }
        RefreshLogonList();
    } catch (const platform::Error &e) {
        reportFailure(texts::DeleteFailed, texts::DeleteFailedCaption, e);
    }
    connection.reset();
}

void frmLogonSpy::ClearAllLogonLocks()
{
    ComPtr<host::IDatabaseConnection> connection;
    try {
        if (host::showMessage(t(texts::ClearWarning), host::mb::YesNo + host::mb::Exclamation + host::mb::DefaultButton2,
                              t(texts::ClearCaption))
            == host::mb::No)
            return;
        if (host::showMessage(t(texts::ClearQuestion), host::mb::OkCancel, t(texts::ClearCaption)) == host::mb::Ok) {
            connection = host::connection();
            connection->execute(t(texts::ClearAll), host::IDatabaseConnection::Text);
            host::showMessage(t(texts::Cleared), host::mb::Information);
        }
        RefreshLogonList();
    } catch (const platform::Error &e) {
        reportFailure(texts::ClearFailed, texts::ClearFailedCaption, e);
    }
    connection.reset();
}
