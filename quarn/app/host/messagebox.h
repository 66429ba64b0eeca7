// The host's message box: a classic message-box code taken apart into buttons, icon and default
// button, and shown as a Qt dialog.
#pragma once

#include <QMessageBox>
#include <QString>

#include <vector>

class QWidget;

namespace quarn {

// A classic message-box code taken apart: buttons (+0..5), icon (+16/32/48/64) and default
// button (+0/256/512), added together.
struct MessageBoxLook
{
    struct Button
    {
        QMessageBox::StandardButton standard;
        int result; // the classic code the button returns
    };
    std::vector<Button> buttons; // in the classic order, left to right
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int defaultIndex = 0;
    int escapeResult = 0; // what closing the box without a button returns

    // Codes outside the classic ranges fall back to OK only / no icon / first button.
    static MessageBoxLook fromCode(int code);
};

// Shows a modal box and returns the classic code of the pressed button.
int execMessageBox(QWidget *parent, const QString &title, const QString &text, int code);

} // namespace quarn
