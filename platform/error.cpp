// The error type: making, raising and turning any caught exception into one.
#include "error.h"

#include <new>

namespace platform {

// Carries a failure as number, source and description: raise() throws it, and currentError() turns
// whatever is being handled into one. The what() text is built here once, so that what() can
// return a pointer without allocating. It reads the members, since the parameters have been moved
// from by then, and relies on m_what being declared last. Number 380 from "Menu" gives "380
// (Menu): Invalid property value".
Error::Error(std::int32_t number, QString source, QString description)
    : m_number(number)
    , m_source(std::move(source))
    , m_description(std::move(description))
    , m_what(QStringLiteral("%1 (%2): %3").arg(m_number).arg(m_source, m_description).toUtf8())
{
}

QString standardDescription(std::int32_t number)
{
    switch (number) {
    case errc::Overflow: return QStringLiteral("Overflow");
    case errc::OutOfMemory: return QStringLiteral("Out of memory");
    case errc::TypeMismatch: return QStringLiteral("Type mismatch");
    case errc::InternalError: return QStringLiteral("Internal error");
    case errc::ObjectNotSet: return QStringLiteral("Object variable or With block variable not set");
    case errc::InvalidUseOfNull: return QStringLiteral("Invalid use of Null");
    case errc::InvalidPropertyValue: return QStringLiteral("Invalid property value");
    case errc::CannotCreateObject: return QStringLiteral("ActiveX component can't create object");
    case errc::MethodNotSupported: return QStringLiteral("Object doesn't support this property or method");
    case errc::InvalidPicture: return QStringLiteral("Invalid picture");
    case errc::NoCurrentRecord: return QStringLiteral("Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current record.");
    case errc::ItemNotFound: return QStringLiteral("Item cannot be found in the collection corresponding to the requested name or ordinal.");
    case errc::ObjectClosed: return QStringLiteral("Operation is not allowed when the object is closed.");
    case errc::IndexOutOfBounds: return QStringLiteral("Index out of bounds");
    case errc::ElementNotFound: return QStringLiteral("Element not found");
    case errc::KeyNotUnique: return QStringLiteral("Key is not unique in collection");
    case errc::ImageListReadOnly: return QStringLiteral("Property is read-only if image list contains images");
    case errc::ImageListNotInitialized: return QStringLiteral("ImageList must be initialized before it can be used");
    case errc::WrongThread: return QStringLiteral("The application called an interface that was marshalled for a different thread.");
    // Numbers outside the list, such as a host's own, get this general text.
    default: return QStringLiteral("Application-defined or object-defined error");
    }
}

void raise(std::int32_t number, const QString &source, const QString &description)
{
    // An empty description counts as none given, so the standard text replaces it.
    throw Error(number, source, description.isEmpty() ? standardDescription(number) : description);
}

Error currentError(const QString &source)
{
    // Rethrowing lets the handlers below sort the exception by type. Error and std::bad_alloc both
    // derive from std::exception, so their handlers must stay above that one. With no exception
    // being handled, `throw;` ends the program.
    try {
        throw;
    } catch (const Error &e) {
        // The error keeps the source it was raised with; the `source` argument is not used.
        return e;
    } catch (const std::bad_alloc &) {
        return Error(errc::OutOfMemory, source, standardDescription(errc::OutOfMemory));
    } catch (const std::exception &e) {
        // Text of blanks only counts as none. An exception saying "bad map" becomes "Internal
        // error (bad map)".
        const QString what = QString::fromLocal8Bit(e.what()).trimmed();
        const QString plain = standardDescription(errc::InternalError);
        return Error(errc::InternalError, source, what.isEmpty() ? plain : QStringLiteral("%1 (%2)").arg(plain, what));
    } catch (...) {
        // Reached by thrown values that are not a std::exception, such as an int, which have no
        // text to pass on.
        return Error(errc::InternalError, source, standardDescription(errc::InternalError));
    }
}

} // namespace platform
