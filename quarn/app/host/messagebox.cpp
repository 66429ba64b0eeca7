// Classic message-box codes to Qt message boxes and the pressed button back to its code.
#include "quarn/app/host/messagebox.h"

#include "host/hostinterfaces.h"

#include <QAbstractButton>
#include <QPushButton>

namespace quarn {

namespace {
constexpr int Abort = 3;
constexpr int Retry = 4;
constexpr int Ignore = 5;
using B = MessageBoxLook::Button;
} // namespace

MessageBoxLook MessageBoxLook::fromCode(int code)
{
    MessageBoxLook look;
    switch (code & 0x7) {
    case 1: look.buttons = {B{QMessageBox::Ok, host::mb::Ok}, B{QMessageBox::Cancel, host::mb::Cancel}}; break;
    case 2: look.buttons = {B{QMessageBox::Abort, Abort}, B{QMessageBox::Retry, Retry}, B{QMessageBox::Ignore, Ignore}}; break;
    case 3: look.buttons = {B{QMessageBox::Yes, host::mb::Yes}, B{QMessageBox::No, host::mb::No}, B{QMessageBox::Cancel, host::mb::Cancel}}; break;
    case 4: look.buttons = {B{QMessageBox::Yes, host::mb::Yes}, B{QMessageBox::No, host::mb::No}}; break;
    case 5: look.buttons = {B{QMessageBox::Retry, Retry}, B{QMessageBox::Cancel, host::mb::Cancel}}; break;
    default: look.buttons = {B{QMessageBox::Ok, host::mb::Ok}}; break;
    }
    switch (code & 0x70) {
    case host::mb::Critical: look.icon = QMessageBox::Critical; break;
    case host::mb::Question: look.icon = QMessageBox::Question; break;
    case host::mb::Exclamation: look.icon = QMessageBox::Warning; break;
    case host::mb::Information: look.icon = QMessageBox::Information; break;
    default: break;
    }
    const int wanted = (code & 0x300) >> 8;
    look.defaultIndex = wanted < int(look.buttons.size()) ? wanted : 0;

    // As the classic box: closing means Cancel where there is one; a box with one button
    // answers with it; Yes/No and Abort/Retry/Ignore cannot be dismissed, so the safe answer
    // (No, Abort) stands in for a close that the window manager forces.
    look.escapeResult = look.buttons.front().result;
    for (const auto &b : look.buttons)
        if (b.result == host::mb::Cancel || b.result == host::mb::No)
            look.escapeResult = b.result;
    return look;
}

int execMessageBox(QWidget *parent, const QString &title, const QString &text, int code)
{
    const MessageBoxLook look = MessageBoxLook::fromCode(code);
    QMessageBox box(look.icon, title, text, QMessageBox::NoButton, parent);
    box.setTextFormat(Qt::PlainText);
    std::vector<QAbstractButton *> buttons;
    for (const auto &b : look.buttons)
        buttons.push_back(box.addButton(b.standard));
    box.setDefaultButton(static_cast<QPushButton *>(buttons[std::size_t(look.defaultIndex)]));
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (look.buttons[i].result == look.escapeResult)
            box.setEscapeButton(buttons[i]);
    box.exec();

    QAbstractButton *clicked = box.clickedButton();
    for (std::size_t i = 0; i < buttons.size(); ++i)
        if (buttons[i] == clicked)
            return look.buttons[i].result;
    return look.escapeResult;
}

} // namespace quarn
