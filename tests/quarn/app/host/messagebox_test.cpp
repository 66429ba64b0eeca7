// The host's message box: classic codes taken apart, and a real box returning the pressed button.
#include "boxanswerer.h"

#include "quarn/app/host/hostapplication.h"
#include "quarn/app/host/messagebox.h"
#include "quarn/app/host/translations.h"

#include <gtest/gtest.h>

namespace {

using Icon = QMessageBox::Icon;

// Checks the host's message box against the classic numeric codes, in which buttons, icon and
// default button are added into one number. Each case gives a code, the button to press and what
// the box should look like; the parameterised test shows a real box, lets BoxAnswerer press the
// button, and compares both the returned number and what was seen. A separate test takes codes
// apart without showing a box, for button sets the table does not cover.
struct BoxCase
{
    const char *name;
    int code;
    std::optional<QString> caption;
    QStringList buttons; // sorted
    Icon icon;
    QString defaultButton;
    QString answer; // a button's text, or "<Esc>"
    int expected;
};

// GoogleTest finds this by argument type and prints the case's name in place of the struct's raw
// bytes.
void PrintTo(const BoxCase &c, std::ostream *os) { *os << c.name; }

// These strings must stay above kCases: objects in one source file are initialised in order, and
// the table copies them.
const QString OK = QStringLiteral("确定");
const QString Cancel = QStringLiteral("取消");
// Qt's Chinese translation keeps the keyboard mnemonic of Yes and No: 是(&Y), 否(&N).
const QString Yes = QStringLiteral("是(Y)");
const QString No = QStringLiteral("否(N)");

// Makes the comparison independent of the order in which a style lays out its buttons. The order
// is by character code, so OK and Cancel become 取消, 确定.
QStringList sorted(QStringList l)
{
    l.sort();
    return l;
}

// A code is read as a sum: 308 is 4 (Yes and No) + 48 (warning) + 256 (second button is the
// default), so No is the default there. The results are 1 for OK, 2 for Cancel, 6 for Yes and 7
// for No.
const BoxCase kCases[] = {
    {"OkOnly", 0, std::nullopt, {OK}, Icon::NoIcon, OK, OK, 1},
    {"OkOnlyEscape", 0, std::nullopt, {OK}, Icon::NoIcon, OK, QStringLiteral("<Esc>"), 1},
    {"OkCancelOk", 1, std::nullopt, sorted({OK, Cancel}), Icon::NoIcon, OK, OK, 1},
    {"OkCancelCancel", 1, QStringLiteral("确认"), sorted({OK, Cancel}), Icon::NoIcon, OK, Cancel, 2},
    {"OkCancelEscapeIsCancel", 1, std::nullopt, sorted({OK, Cancel}), Icon::NoIcon, OK, QStringLiteral("<Esc>"), 2},
    {"YesNoYes", 4, std::nullopt, sorted({Yes, No}), Icon::NoIcon, Yes, Yes, 6},
    {"YesNoNo", 4, std::nullopt, sorted({Yes, No}), Icon::NoIcon, Yes, No, 7},
    {"StopIcon", 16, std::nullopt, {OK}, Icon::Critical, OK, OK, 1},
    {"QuestionIcon", 32, std::nullopt, {OK}, Icon::Question, OK, OK, 1},
    {"QuestionYesNo", 36, std::nullopt, sorted({Yes, No}), Icon::Question, Yes, No, 7},
    {"WarningIcon", 48, std::nullopt, {OK}, Icon::Warning, OK, OK, 1},
    {"InformationIcon", 64, QStringLiteral("提示"), {OK}, Icon::Information, OK, OK, 1},
    // The second button is the default only where there is one.
    {"SecondDefaultWithOneButton", 256, std::nullopt, {OK}, Icon::NoIcon, OK, OK, 1},
    {"SecondDefaultOkCancel", 257, std::nullopt, sorted({OK, Cancel}), Icon::NoIcon, Cancel, OK, 1},
    {"SecondDefaultYesNo", 260, std::nullopt, sorted({Yes, No}), Icon::NoIcon, No, No, 7},
    {"WarningYesNoNoDefaultAnsweredYes", 308, QStringLiteral("强行清除锁警告"), sorted({Yes, No}), Icon::Warning, No, Yes, 6},
    {"WarningYesNoNoDefaultAnsweredNo", 308, std::nullopt, sorted({Yes, No}), Icon::Warning, No, No, 7},
};

class MessageBoxTest : public ::testing::TestWithParam<BoxCase>
{
protected:
    // The expected button texts are Chinese, so the translations must be installed before the
    // first box is built.
    static void SetUpTestSuite() { ASSERT_TRUE(quarn::installChineseTranslations()); }
};

TEST_P(MessageBoxTest, RealBoxShowsTheCodesButtonsAndReturnsThePressedOne)
{
    const BoxCase &c = GetParam();
    const auto application = platform::makeObject<quarn::HostApplication>(nullptr);
    // Created before showMessage, which returns only once a button has been pressed.
    BoxAnswerer answerer({c.answer});

    const int result = application->showMessage(QStringLiteral("正文 %1").arg(c.code), c.code, c.caption);

    ASSERT_EQ(answerer.seen().size(), 1u);
    const auto &seen = answerer.seen().front();
    EXPECT_EQ(result, c.expected);
    EXPECT_EQ(seen.text, QStringLiteral("正文 %1").arg(c.code));
    // A case without a caption expects the host's own title.
    EXPECT_EQ(seen.title, c.caption.value_or(QStringLiteral("Quarn")));
    EXPECT_EQ(seen.buttons, c.buttons);
    EXPECT_EQ(seen.accessibleNames, c.buttons);
    EXPECT_EQ(seen.icon, c.icon);
    EXPECT_EQ(seen.defaultButton, c.defaultButton);
}

INSTANTIATE_TEST_SUITE_P(Codes, MessageBoxTest, ::testing::ValuesIn(kCases),
                         [](const auto &info) { return std::string(info.param.name); });

TEST(MessageBoxLookTest, ClassicCodesTakenApart)
{
    // The sum is 547. Here the order of the buttons matters, because defaultIndex counts from
    // zero: 512 selects the third button, index 2, which is Cancel with result 2.
    const auto look = quarn::MessageBoxLook::fromCode(3 + 32 + 512); // Yes/No/Cancel, question, third default
    ASSERT_EQ(look.buttons.size(), 3u);
    EXPECT_EQ(look.buttons[0].result, 6);
    EXPECT_EQ(look.buttons[1].result, 7);
    EXPECT_EQ(look.buttons[2].result, 2);
    EXPECT_EQ(look.defaultIndex, 2);
    EXPECT_EQ(look.escapeResult, 2);
    EXPECT_EQ(look.icon, QMessageBox::Question);

    // Retry and Cancel: Escape gives Cancel's 2, not the result of the first button.
    const auto retry = quarn::MessageBoxLook::fromCode(5);
    ASSERT_EQ(retry.buttons.size(), 2u);
    EXPECT_EQ(retry.buttons[0].result, 4);
    EXPECT_EQ(retry.escapeResult, 2);
}

} // namespace
