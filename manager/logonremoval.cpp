// Forced removal of logon locks: one workstation's, or all of them.

#include "frmlogonspy.h"

#include "host/hostservices.h"
#include "platform/controls/listview.h"
#include "platform/error.h"
#include "platform/sqltext.h"
#include "texts.h"

#include <QPointer>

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

// The statement removing every lock of `item`'s workstation: of the value stored in its row,
// exactly, not of the text the list shows (a workstation stored as Null or as bytes shows as no
// text at all, like one stored as empty text).
QString frmLogonSpy::removalStatement(platform::ListView::ItemId item) const
{
    const platform::Variant stored = ListView1->tag(item);
    switch (stored.type()) {
    case platform::Variant::Type::Empty: // no tag: a text, shown as stored
        return text(texts::DeleteByComputer) + platform::sqlTextLiteral(ListView1->subItem(item, 2));
    case platform::Variant::Type::Null:
        return text(texts::DeleteNullComputer);
    case platform::Variant::Type::Binary:
        return text(texts::DeleteByComputer) + platform::sqlBinaryLiteral(stored.binary());
    default:
        return text(texts::DeleteByComputer) + platform::sqlTextLiteral(stored.toText());
    }
}

// Whatever the host does inside its message box or a statement (release the module, delete the
// window), the procedure holds what it uses; once the window is gone it tells nothing more and
// reloads nothing. A removal the administrator confirmed still runs.
void frmLogonSpy::DeleteSelectedLogon()
{
    const std::shared_ptr<host::Services> services = m_services;
    const QPointer<frmLogonSpy> self(this);
    ComPtr<host::IDatabaseConnection> connection;
    try {
        const auto selected = ListView1->selectedItem();
        if (!selected) {
            services->showMessage(text(texts::SelectFirst), host::mb::OkOnly);
            return;
        }
        // Taken before the question: the item may be gone by the answer.
        const QString removal = removalStatement(*selected);
        if (services->showMessage(text(texts::DeleteQuestion), host::mb::OkCancel, text(texts::DeleteCaption)) == host::mb::Ok) {
            connection = services->connection();
            // The result is released unread: an empty one is no failure of a delete that has run.
            connection->execute(removal, host::IDatabaseConnection::Text);
            if (self)
                services->showMessage(text(texts::Deleted), host::mb::Information);
        }
        if (self)
            RefreshLogonList();
    } catch (...) {
        if (self)
            reportFailure(*services, texts::DeleteFailed, texts::DeleteFailedCaption, "frmLogonSpy.DeleteSelectedLogon");
    }
    connection.reset();
}

void frmLogonSpy::ClearAllLogonLocks()
{
    const std::shared_ptr<host::Services> services = m_services;
    const QPointer<frmLogonSpy> self(this);
    ComPtr<host::IDatabaseConnection> connection;
    try {
        if (services->showMessage(text(texts::ClearWarning), host::mb::YesNo + host::mb::Exclamation + host::mb::DefaultButton2,
                                  text(texts::ClearCaption))
            == host::mb::No)
            return;
        // No second question for a window that is gone, and so no removal.
        if (!self)
            return;
        if (services->showMessage(text(texts::ClearQuestion), host::mb::OkCancel, text(texts::ClearCaption)) == host::mb::Ok) {
            connection = services->connection();
            connection->execute(text(texts::ClearAll), host::IDatabaseConnection::Text);
            if (self)
                services->showMessage(text(texts::Cleared), host::mb::Information);
        }
        if (self)
            RefreshLogonList();
    } catch (...) {
        if (self)
            reportFailure(*services, texts::ClearFailed, texts::ClearFailedCaption, "frmLogonSpy.ClearAllLogonLocks");
    }
    connection.reset();
}
