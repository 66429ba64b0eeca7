// Asking for a database password that neither PGPASSWORD nor the password file gives, and
// opening the database with it.
#pragma once

#include "quarn/data/dataprovider.h"

#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace quarn {

// Asks for the password of the database at `displayUrl` (an address without secrets); nullopt
// when the user cancels or gives none.
using PasswordPrompt = std::function<std::optional<QString>(const QString &displayUrl)>;

// The host's prompt: a modal password dialog (the text is never echoed).
std::optional<QString> askDatabasePassword(const QString &displayUrl, QWidget *parent = nullptr);

// Opens the data provider at `url`. When the server wants a password that neither PGPASSWORD
// nor the password file supplies and there is a `prompt`, asks it once and opens with its
// answer, which stays in `options.connection.password`. Without a prompt, or when it is
// cancelled, the server's demand is raised as it came (errc::PasswordRequired).
platform::ComPtr<data::DataProvider> openWithPasswordPrompt(const QString &url, data::OpenOptions &options,
                                                             const PasswordPrompt &prompt);

} // namespace quarn
