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
class frmLogonSpy : public platform::Form
{
    Q_OBJECT
public:
    explicit frmLogonSpy(std::shared_ptr<host::Services> services, QWidget *parent = nullptr);
    ~frmLogonSpy() override;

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
    platform::VariantList m_lookupValues; // GetLogonUserInfo's one value, its storage kept

    void createControls();
    void wireEvents();
    void Toolbar1_ButtonClick(const QString &key);
    void ListView1_ColumnClick(int column);
    void ListView1_MouseDown(int button, float x, float y);
};
