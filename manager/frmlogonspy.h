#pragma once

#include "platform/controls/form.h"
#include "platform/variant.h"

namespace platform {
class ImageList;
class ListView;
class PopupMenu;
class Toolbar;
} // namespace platform

// The user logon manager: lists every logon lock under a toolbar and force-removes the locks of
// one workstation, or all of them. Its controls keep their designer names as object names.
// The procedures catch and report their own failures; none lets an Error out.
class frmLogonSpy : public platform::Form
{
    Q_OBJECT
public:
    explicit frmLogonSpy(QWidget *parent = nullptr);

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
    void createControls();
    void wireEvents();
    void Toolbar1_ButtonClick(const QString &key);
    void ListView1_ColumnClick(int column);
    void ListView1_MouseDown(int button, float x, float y);
};
