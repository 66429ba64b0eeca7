// Answering the host's real message boxes in tests, as a user would.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <ostream>
#include <vector>

// Readable QStrings in test failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

// Answers real modal message boxes as a user would: a timer watches for the active modal box
// and clicks the button whose visible text is the next answer (or presses Escape for "<Esc>").
// Records what each box showed.
class BoxAnswerer : public QObject
{
public:
    struct Seen
    {
        QString title;
        QString text;
        QStringList buttons; // visible texts, mnemonic markers removed, sorted
        QString defaultButton;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QStringList accessibleNames; // of the buttons, sorted
    };

    explicit BoxAnswerer(QStringList answers);

    const std::vector<Seen> &seen() const { return m_seen; }
    // Answers not used up: a box the test expected never came.
    const QStringList &pending() const { return m_answers; }

    static QString visibleText(const QString &text);

private:
    void poll();

    QStringList m_answers;
    std::vector<Seen> m_seen;
    QList<QPointer<QMessageBox>> m_answered;
    QTimer m_timer;
};
