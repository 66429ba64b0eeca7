#include "error.h"

namespace platform {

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
    case errc::TypeMismatch: return QStringLiteral("Type mismatch");
    case errc::ObjectNotSet: return QStringLiteral("Object variable or With block variable not set");
    case errc::InvalidUseOfNull: return QStringLiteral("Invalid use of Null");
    case errc::InvalidPropertyValue: return QStringLiteral("Invalid property value");
    case errc::CannotCreateObject: return QStringLiteral("ActiveX component can't create object");
    case errc::MethodNotSupported: return QStringLiteral("Object doesn't support this property or method");
    case errc::InvalidPicture: return QStringLiteral("Invalid picture");
    case 3021: return QStringLiteral("Either BOF or EOF is True, or the current record has been deleted. Requested operation requires a current record.");
    case 3265: return QStringLiteral("Item cannot be found in the collection corresponding to the requested name or ordinal.");
    case 3704: return QStringLiteral("Operation is not allowed when the object is closed.");
    case 35600: return QStringLiteral("Index out of bounds");
    case errc::ElementNotFound: return QStringLiteral("Element not found");
    case errc::KeyNotUnique: return QStringLiteral("Key is not unique in collection");
    case errc::ImageListReadOnly: return QStringLiteral("Property is read-only if image list contains images");
    case errc::ImageListNotInitialized: return QStringLiteral("ImageList must be initialized before it can be used");
    default: return QStringLiteral("Application-defined or object-defined error");
    }
}

void raise(std::int32_t number, const QString &source, const QString &description)
{
    throw Error(number, source, description.isEmpty() ? standardDescription(number) : description);
}

} // namespace platform
