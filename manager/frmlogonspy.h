// The user logon manager window: its controls, its events and the three procedures behind them
// (listing, removing one workstation's locks, clearing all).
#pragma once

#include "platform/controls/form.h"
#include "platform/variant.h"

#include <memory>

namespace host {
class Services;
}

namespace platform {
class ImageList;
class ListView;
class PopupMenu;
class Toolbar;
} // namespace platform

// The user logon manager: lists every logon lock under a toolbar and force-removes the locks of
// one workstation, or all of them. Its controls keep their designer names as object names.
// The procedures catch and report their own failures; none lets an exception out.
//
// Ownership: the window shares `services` (the host objects the module created) for as long as it
// lives, so that a window a host adopted can reach the host after the module's other objects are
// gone. Who owns the window itself is decided when it is shown (see host::IMainWindow::showChild).
// The host may release the module or delete the window inside any call the window makes to it (a
// message box, a picture, a statement): each procedure holds the services for its whole run and
// touches the window only while it is there; one whose window went away ends quietly, showing
// nothing more and deleting only what the administrator had already confirmed.
class frmLogonSpy : public platform::Form
{
    Q_OBJECT
public:
    explicit frmLogonSpy(std::shared_ptr<host::Services> services, QWidget *parent = nullptr);
    ~frmLogonSpy() override;

    // The designed client size, so that a host that sizes its child windows by their hint opens
    // this one as designed.
    QSize sizeHint() const override;

    void ClearAllLogonLocks();
    void DeleteSelectedLogon();
    void RefreshLogonList();
    // The display name of the user who holds a logon, or empty text when none is found. Raises
    // the lookup's Error with this procedure's name put in front of its source.
    QString GetLogonUserInfo(const platform::Variant &userId);

    platform::Toolbar *Toolbar1 = nullptr;
    platform::ListView *ListView1 = nullptr;
    platform::ImageList *ImageList1 = nullptr;
    platform::PopupMenu *MenuCmd = nullptr;

protected:
    void onLoad() override;
    void onResize() override;
    void onActivate() override;

private:
    std::shared_ptr<host::Services> m_services;
    quint64 m_listings = 0; // listings begun: a newer one takes the list over from an older one

    // GetLogonUserInfo without the window, for the user id `values[0]` (the formatter's list of one
    // value, which the caller may keep from row to row); the display name is written into
    // `result`, reusing its storage, and left empty when none is found. On a failure `result` is
    // unspecified.
    static void lookUpUser(host::Services &services, const platform::VariantList &values, QString &result);

    // The statement removing the locks of the workstation stored in list item `item`'s row.
    QString removalStatement(int item) const;
    void createControls();
    void wireEvents();
    void Toolbar1_ButtonClick(const QString &key);
    void ListView1_ColumnClick(int column);
    void ListView1_MouseDown(int button, float x, float y);
};
