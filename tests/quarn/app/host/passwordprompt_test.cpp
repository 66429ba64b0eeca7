// The host asks for a PostgreSQL password that neither PGPASSWORD nor the password file gives,
// in its real dialog, and the password goes nowhere else.
#include "boxanswerer.h"
#include "hostfixture.h"

#include "quarn/app/host/mainwindow.h"
#include "quarn/data/errorcodes.h"

#include "platform/controls/listview.h"
#include "platform/error.h"

#include "support/scopedenv.h"

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>

namespace {

const QString WrongPassword = QStringLiteral("Wr0ngPassw0rd-XYZ");

// Answers the password dialog as a user would: types `answer` and presses OK, or cancels when
// there is none. Records what each dialog showed.
class PasswordDialogAnswerer : public QObject
{
public:
    struct Seen
    {
        QString title;
        QString label;
        QLineEdit::EchoMode echo = QLineEdit::Normal;
    };

    explicit PasswordDialogAnswerer(std::optional<QString> answer)
        : m_answer(std::move(answer))
    {
        connect(&m_timer, &QTimer::timeout, this, [this] { poll(); });
        m_timer.start(20);
    }

    const std::vector<Seen> &seen() const { return m_seen; }

private:
    void poll()
    {
        auto *dialog = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        m_seen.push_back({dialog->windowTitle(), dialog->labelText(), dialog->textEchoMode()});
        if (m_answer) {
            dialog->setTextValue(*m_answer);
            dialog->accept();
        } else {
            dialog->reject();
        }
    }

    std::optional<QString> m_answer;
    std::vector<Seen> m_seen;
    QTimer m_timer;
};

// A host on PostgreSQL whose environment has no password: PGPASSWORD is removed and the password
// file points nowhere for the test's duration.
class PasswordPromptTest : public HostFixture
{
protected:
    quarn::data::Engine engine() const override { return quarn::data::Engine::PostgreSql; }

    void SetUp() override
    {
        HostFixture::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        serverPassword = qEnvironmentVariable("PGPASSWORD");
        ASSERT_FALSE(serverPassword.isEmpty()) << "the test server's password comes in PGPASSWORD";
        // The hosts log in as roles of their own, made while the test server's password is there.
        rightPassword = roleFor(AdministratorId).password();
        roleFor(QStringLiteral("A01"));
        noPassword.emplace("PGPASSWORD", std::nullopt);
        noPasswordFile.emplace("PGPASSFILE", folder.filePath(QStringLiteral("no-pgpass")));
    }

    quarn::Host &promptingHost(const QString &user, const QString &computer)
    {
        hosts.push_back(std::make_unique<quarn::Host>(hostOptions(user, computer)));
        hosts.back()->setPasswordPrompt([](const QString &url) { return quarn::askDatabasePassword(url); });
        return *hosts.back();
    }

    static platform::Error startError(quarn::Host &host)
    {
        try {
            host.start();
        } catch (const platform::Error &e) {
            return e;
        }
        return platform::Error(0, {}, QStringLiteral("(started)"));
    }

    QString serverPassword;
    QString rightPassword; // the administrator's role's
    QTemporaryDir folder;
    std::optional<ScopedEnv> noPassword;
    std::optional<ScopedEnv> noPasswordFile;
};

TEST_F(PasswordPromptTest, TypedInPasswordStartsTheHostAndIsShownNowhere)
{
    auto &host = promptingHost(AdministratorId, QStringLiteral("WS-ADMIN"));
    PasswordDialogAnswerer answerer(rightPassword);
    host.start();

    ASSERT_EQ(answerer.seen().size(), 1u);
    const auto &dialog = answerer.seen()[0];
    EXPECT_EQ(dialog.echo, QLineEdit::Password);
    EXPECT_EQ(dialog.title, QStringLiteral("数据库密码"));
    EXPECT_TRUE(dialog.label.contains(quarn::data::DatabaseAddress::parse(roleFor(AdministratorId).url()).displayUrl()))
        << dialog.label.toStdString();
    EXPECT_TRUE(dialog.label.contains(QStringLiteral("请输入密码"))) << dialog.label.toStdString();

    // The host and the module both run on it: the lock is written, and the manager lists it.
    ASSERT_EQ(locks().size(), 1);
    EXPECT_EQ(locks()[0][0], QStringLiteral("WS-ADMIN"));
    BoxAnswerer noBoxes({});
    host.runCommand(QStringLiteral("SPY"));
    ASSERT_NE(managerList(host), nullptr);
    EXPECT_EQ(managerList(host)->count(), 1);
    EXPECT_TRUE(noBoxes.seen().empty());

    // Not left behind in the environment, where child processes would inherit it.
    EXPECT_FALSE(qEnvironmentVariableIsSet("PGPASSWORD"));
    for (const QString &secret : {rightPassword, serverPassword}) {
        EXPECT_FALSE(host.mainWindow()->windowTitle().contains(secret));
        EXPECT_FALSE(dialog.label.contains(secret));
    }
}

TEST_F(PasswordPromptTest, CancelledPromptFailsTheStartWithTheServersDemand)
{
    auto &host = promptingHost(QStringLiteral("A01"), QStringLiteral("WS-A"));
    PasswordDialogAnswerer answerer(std::nullopt);
    const platform::Error e = startError(host);

    EXPECT_EQ(answerer.seen().size(), 1u);
    EXPECT_EQ(e.number(), quarn::data::errc::PasswordRequired) << e.what();
    EXPECT_EQ(e.description(), QStringLiteral("password required (set PGPASSWORD or ~/.pgpass)"));
    EXPECT_TRUE(locks().isEmpty());
}

TEST_F(PasswordPromptTest, WrongTypedInPasswordIsRefusedWithoutRepeatingIt)
{
    auto &host = promptingHost(QStringLiteral("A01"), QStringLiteral("WS-A"));
    PasswordDialogAnswerer answerer(WrongPassword);
    const platform::Error e = startError(host);

    EXPECT_EQ(answerer.seen().size(), 1u); // asked once; the failure is the user's to see
    EXPECT_NE(e.number(), 0) << "started";
    EXPECT_TRUE(e.description().contains(QStringLiteral("password authentication failed"))) << e.what();
    EXPECT_FALSE(e.description().contains(WrongPassword)) << e.what();
    EXPECT_FALSE(e.source().contains(WrongPassword)) << e.what();
    EXPECT_FALSE(qEnvironmentVariableIsSet("PGPASSWORD"));
    EXPECT_TRUE(locks().isEmpty());
}

} // namespace
