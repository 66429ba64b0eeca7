// The password dialog (never echoed) and the one retry of the opening with its answer.
#include "quarn/app/host/passwordprompt.h"

#include "quarn/data/errorcodes.h"

#include "platform/error.h"

#include <QInputDialog>
#include <QLineEdit>

namespace quarn {

// Asks for a database password in a modal dialog and opens the data provider, with at most one
// prompt per call. The first open runs with the options as given, and only a demand for a password
// leads to the prompt and a second open.
std::optional<QString> askDatabasePassword(const QString &displayUrl, QWidget *parent)
{
    bool ok = false;
    const QString password = QInputDialog::getText(
        parent, QStringLiteral("数据库密码"),
        QStringLiteral("数据库服务器要求输入密码。\n数据库：%1\n\n请输入密码：").arg(displayUrl),
        QLineEdit::Password, QString(), &ok);
    if (!ok || password.isEmpty())
        return std::nullopt;
    return password;
}

platform::ComPtr<data::DataProvider> openWithPasswordPrompt(const QString &url, data::OpenOptions &options,
                                                             const PasswordPrompt &prompt)
{
    try {
        return data::DataProvider::open(url, options);
    } catch (const platform::Error &e) {
        // A password already in the options was tried and refused, so the error goes to the caller
        // without a prompt.
        if (e.number() != data::errc::PasswordRequired || !prompt || !options.connection.password.isEmpty())
            throw;
        const std::optional<QString> password = prompt(data::DatabaseAddress::parse(url).displayUrl());
        if (!password)
            throw;
        options.connection.password = *password;
    }
    // Outside the try block, so a wrong answer raises instead of prompting again.
    return data::DataProvider::open(url, options);
}

} // namespace quarn
