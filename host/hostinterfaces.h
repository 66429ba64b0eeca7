#pragma once

// The contract between the host suite and its plug-in modules (type library QuarnComm): every
// interface a module may call on the host, with its identity beside it, and the module interface
// the host calls. Any method may raise platform::Error; the caller's handler decides what follows.
//
// Ownership: objects are reference counted. A method that returns ComPtr hands the caller its own
// reference, which the caller releases when it is done (a module releases everything it fetched
// before its procedure returns). A module checks every reference it gets: an empty one where an
// object is expected fails that call with the classic error 91, the call's name as the source.

#include "../platform/com/dispatch.h"
#include "../platform/controls/form.h"
#include "../platform/recordset.h"

#include <QPixmap>
#include <QPointer>

#include <optional>

namespace host {

using platform::ComPtr;
using platform::Guid;
using platform::Variant;
using platform::VariantList;

inline constexpr Guid QuarnCommTypeLib = Guid::fromLiteral("{C5659A55-BAFC-4FC2-B42E-8FC8553A26E3}");

// Classic message-box codes: buttons, icon and default button are added together.
namespace mb {
inline constexpr int OkOnly = 0;
inline constexpr int OkCancel = 1;
inline constexpr int YesNo = 4;
inline constexpr int Critical = 16;
inline constexpr int Question = 32;
inline constexpr int Exclamation = 48;
inline constexpr int Information = 64;
inline constexpr int DefaultButton2 = 256;
// Results: the pressed button.
inline constexpr int Ok = 1;
inline constexpr int Cancel = 2;
inline constexpr int Yes = 6;
inline constexpr int No = 7;
} // namespace mb

class IDatabaseConnection : public platform::IUnknown
{
public:
    static constexpr Guid iid = Guid::fromLiteral("{1024E621-22D2-487B-8A0C-2A87869648CD}");
    enum CommandKind { Text = 1 };

    // Runs one SQL statement. For a query the recordset holds its rows; for any other statement it
    // is a closed recordset. The rows stay readable while further statements run on this connection.
    virtual ComPtr<platform::IRecordset> execute(const QString &sql, int commandKind) = 0;

protected:
    ~IDatabaseConnection() = default;
};

class IDataProvider : public platform::IUnknown
{
public:
    static constexpr Guid iid = Guid::fromLiteral("{89B0A209-9BDE-492A-8435-837B194FB036}");
    virtual ComPtr<IDatabaseConnection> connection() = 0;

protected:
    ~IDataProvider() = default;
};

class IMainWindow : public platform::IUnknown
{
public:
    static constexpr Guid iid = Guid::fromLiteral("{E463B60D-242F-4D21-A004-BAEE71630F0F}");

    // Adopts `window` as a child window and shows it; showing a form the first time loads it, so a
    // failing load reaches the caller as this call's Error.
    //
    // The reference is guarded: whoever deletes the window, it reads empty from then on, so the
    // module never touches a window that is gone. What the host leaves in it becomes the module's
    // window instance: the window itself, another window of the module's, or empty (none).
    //
    // Ownership. The host adopts the window by taking it into its own widget tree (giving it a
    // parent, as an MDI sub-window does); from then on the host owns it and deletes it (closing it
    // does). A window the host shows without a parent of its own stays the module's: the module
    // deletes it when the host does not leave it in the reference, when its load failed, and when
    // the module itself goes away. A window whose load failed is never the instance again: the next
    // use makes and loads a new one, whatever the host did with the failed one.
    virtual void showChild(QPointer<platform::Form> &window) = 0;
    // An object that answers RecalcLayout (no arguments) by name.
    virtual ComPtr<platform::IUnknown> layoutHost() = 0;

protected:
    ~IMainWindow() = default;
};

class IHostEnvironment : public platform::IUnknown
{
public:
    static constexpr Guid iid = Guid::fromLiteral("{7E3F68C2-AF8F-4B61-99C6-C7FA5C66C03E}");

    virtual QString currentUserId() = 0;
    virtual ComPtr<IDataProvider> provider() = 0;
    virtual ComPtr<IMainWindow> mainWindow() = 0;

protected:
    ~IHostEnvironment() = default;
};

class IHostApplication : public platform::IUnknown
{
public:
    static constexpr Guid clsid = Guid::fromLiteral("{995F1A34-E5B9-499D-BC93-569686894186}");
    static constexpr Guid iid = Guid::fromLiteral("{E1B05D20-FB46-42AB-9B8E-4176F82D103E}");

    // A modal message box; returns the pressed button's code. No caption: the host's title.
    // (The two further arguments of the classic call, help file and context, are never passed.)
    virtual int showMessage(const QString &text, int buttons, const std::optional<QString> &caption) = 0;
    virtual ComPtr<IHostEnvironment> environment() = 0;

protected:
    ~IHostApplication() = default;
};

class ISqlFormatter : public platform::IUnknown
{
public:
    static constexpr Guid clsid = Guid::fromLiteral("{8BCDEEFF-E843-11D3-931E-0090262310E1}");
    static constexpr Guid iid = Guid::fromLiteral("{4A5F174C-E8C5-11D3-931F-0090262310E1}");

    // Replaces each %d by the next argument as a whole number and each %s by its text with every
    // single quote doubled. Too few arguments, or one that %d cannot take exactly, raise an Error.
    virtual QString formatSql(const QString &pattern, const VariantList &args) = 0;

protected:
    ~ISqlFormatter() = default;
};

class IResourceLoader : public platform::IUnknown
{
public:
    static constexpr Guid clsid = Guid::fromLiteral("{72C8B39F-C041-4F84-A088-806FB2D495B6}");
    static constexpr Guid iid = Guid::fromLiteral("{FF44A455-6DF5-4A85-BD45-34B47A6C2075}");
    enum Kind { Bitmap = 0, Icon = 1, Cursor = 2, Picture = 3 };

    // The host's picture `id` of `kind`; width and height are passed by reference, as the classic
    // loader takes them (0 and 0: the picture's own size). An unknown id raises an Error.
    virtual QPixmap loadPicture(const QString &id, int kind, int &width, int &height) = 0;

protected:
    ~IResourceLoader() = default;
};

// What the host calls on a plug-in module.
//
// Lifetime: what a module keeps between calls (its window instance and the host objects it created
// on first use) lives while the host holds any of the module's objects or a window of the
// module's is alive. When the host releases the last object, the module deletes the window it
// still owns, then releases the host objects; a window the host adopted keeps the host objects it
// needs until it is deleted. The library's DllCanUnloadNow answers Ok only when no object, no
// window and no server lock of the module is left, so a host may unload it at that point.
class IModule : public platform::IUnknown
{
public:
    static constexpr Guid iid = Guid::fromLiteral("{DD02A45D-8620-4842-B80A-0BE382FA3091}");

    // Runs `command`; `commandType` and `parameters` are the host's and may be ignored.
    // A failure raises platform::Error to the host (never another exception).
    virtual Variant onCommand(std::int32_t commandType, const QString &command, std::int32_t parameters) = 0;

protected:
    ~IModule() = default;
};

} // namespace host
