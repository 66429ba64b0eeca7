// The one error type of the platform, the host and the module (number, source, description), and
// the classic error numbers they raise.
#pragma once

#include "export.h"

#include <QString>

#include <cstdint>
#include <exception>

namespace platform {

// The one error type of the platform, the host and the module: every host call raises it, and each
// procedure's single handler catches it. It is thrown as a C++ exception between components in one
// process; it never crosses a Qt event dispatch or an exported C entry point.
class PLATFORM_EXPORT Error : public std::exception
{
public:
    Error(std::int32_t number, QString source, QString description);

    std::int32_t number() const { return m_number; }
    const QString &source() const { return m_source; }
    const QString &description() const { return m_description; }

    // The same error with another source text, as a procedure that passes an error on writes it.
    Error withSource(QString source) const { return Error(m_number, std::move(source), m_description); }

    const char *what() const noexcept override { return m_what.constData(); }

private:
    std::int32_t m_number;
    QString m_source;
    QString m_description;
    QByteArray m_what;
};

// Every error number that the platform raises, with its standard description (the classic
// run-time, recordset and common-controls numbers). Numbers of a host's own are the host's.
namespace errc {
inline constexpr std::int32_t Overflow = 6;
inline constexpr std::int32_t OutOfMemory = 7;
inline constexpr std::int32_t TypeMismatch = 13;
inline constexpr std::int32_t InternalError = 51;
inline constexpr std::int32_t ObjectNotSet = 91;
inline constexpr std::int32_t InvalidUseOfNull = 94;
inline constexpr std::int32_t InvalidPropertyValue = 380;
inline constexpr std::int32_t CannotCreateObject = 429;
inline constexpr std::int32_t MethodNotSupported = 438;
inline constexpr std::int32_t InvalidPicture = 481;
inline constexpr std::int32_t NoCurrentRecord = 3021;
inline constexpr std::int32_t ItemNotFound = 3265;
inline constexpr std::int32_t ObjectClosed = 3704;
inline constexpr std::int32_t IndexOutOfBounds = 35600;
inline constexpr std::int32_t ElementNotFound = 35601;
inline constexpr std::int32_t KeyNotUnique = 35602;
inline constexpr std::int32_t ImageListReadOnly = 35611;
inline constexpr std::int32_t ImageListNotInitialized = 35613;
// RPC_E_WRONG_THREAD (0x8001010E): an object called from a thread it does not live on.
inline constexpr std::int32_t WrongThread = std::int32_t(0x8001010Eu);
} // namespace errc

// Raises the error `number` with its standard description, unless `description` is given.
[[noreturn]] PLATFORM_EXPORT void raise(std::int32_t number, const QString &source, const QString &description = {});

PLATFORM_EXPORT QString standardDescription(std::int32_t number);

// The exception being handled, as an Error; call it only inside a catch block. An Error stays as
// it is; running out of memory becomes 7 "Out of memory"; any other exception becomes 51
// "Internal error", with its own text in parentheses when it has one. `source` is the source of
// the two latter.
PLATFORM_EXPORT Error currentError(const QString &source);

} // namespace platform
