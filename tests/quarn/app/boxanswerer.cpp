// Watching for the active modal box and clicking the scripted answer.
#include "boxanswerer.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <algorithm>

BoxAnswerer::BoxAnswerer(QStringList answers)
    : m_answers(std::move(answers))
{
    m_timer.setInterval(20);
    // A modal box runs its own event loop, in which this timer keeps firing, so the box can be
    // answered while the code that opened it is still waiting.
    connect(&m_timer, &QTimer::timeout, this, &BoxAnswerer::poll);
    m_timer.start();
}

QString BoxAnswerer::visibleText(const QString &text)
{
    QString shown = text;
    // Drops an ampersand that has another character after it: "&Yes" becomes "Yes", and "A && B"
    // loses its second one. A pair at the very end stays whole here and is folded by the next
    // line.
    shown.remove(QRegularExpression(QStringLiteral("&(?=[^&])")));
    return shown.replace(QStringLiteral("&&"), QStringLiteral("&"));
}

void BoxAnswerer::poll()
{
    auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
    // The answered list holds QPointers, which turn null when a box is destroyed, so a new box at
    // the same address is not mistaken for an old one.
    if (!box || !box->isVisible() || m_answered.contains(box) || m_answers.isEmpty())
        return;
    // Marked before answering, so a box that is slow to close does not use up the next answer.
    m_answered << box;

    Seen seen;
    seen.title = box->windowTitle();
    seen.text = box->text();
    seen.icon = box->icon();
    for (QAbstractButton *b : box->buttons()) {
        seen.buttons << visibleText(b->text());
        QAccessibleInterface *a = QAccessible::queryAccessibleInterface(b);
        seen.accessibleNames << (a ? a->text(QAccessible::Name) : QString());
    }
    // Button order depends on the platform's style, so the texts are sorted to compare alike
    // everywhere.
    seen.buttons.sort();
    seen.accessibleNames.sort();
    if (QPushButton *d = box->defaultButton())
        seen.defaultButton = visibleText(d->text());
    // Recorded before the answer is given, since a click can run the code that waits for the box.
    m_seen.push_back(seen);

    const QString answer = m_answers.takeFirst();
    if (answer == QLatin1String("<Esc>")) {
        QTest::keyClick(box, Qt::Key_Escape);
        return;
    }
    for (QAbstractButton *b : box->buttons()) {
        if (visibleText(b->text()) == answer) {
            b->click();
            return;
        }
    }
    // No such button: close the box so that the test does not hang, and let it see the miss.
    m_seen.back().text.prepend(QStringLiteral("[no button %1] ").arg(answer));
    box->done(QMessageBox::Cancel);
}
