// The example host's frame, application, environment, formatter and picture loader.
#include "hostobjects.h"

#include <quarn/platform/com/dispatch.h>
#include <quarn/platform/controls/form.h>
#include <quarn/platform/error.h>
#include <quarn/platform/sqltext.h>

#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPainter>

Frame::Frame() : m_mdi(new QMdiArea(this))
{
    setWindowTitle(QStringLiteral("Minimal host"));
    setCentralWidget(m_mdi);
    resize(900, 600);
    // A module's window learns of its activation only through the host.
    connect(m_mdi, &QMdiArea::subWindowActivated, this, [](QMdiSubWindow *sub) {
        if (auto *form = sub ? qobject_cast<platform::Form *>(sub->widget()) : nullptr)
            form->notifyActivated();
    });
}

void MainWindowObject::showChild(QPointer<platform::Form> &window)
{
    if (!window || !m_frame)
        platform::raise(platform::errc::ObjectNotSet, QStringLiteral("MainWindow.ShowChild"));
    for (QMdiSubWindow *sub : m_frame->mdi()->subWindowList()) {
        if (sub->widget() == window) { // shown before: bring it forward
            sub->showNormal();
            if (m_frame->mdi()->activeSubWindow() == sub)
                window->notifyActivated(); // Qt sends no activation for the active one
            m_frame->mdi()->setActiveSubWindow(sub);
            return;
        }
    }
    const QSize size = window->size();
    QMdiSubWindow *sub = m_frame->mdi()->addSubWindow(window); // adopted: the frame owns it now
    try {
        window->showForm(); // the first show loads the form; its failure is this call's
    } catch (...) {
        delete sub; // and the half-loaded window with it
        throw;
    }
    sub->show();
    sub->resize(size + (sub->size() - window->size()));
    m_frame->mdi()->setActiveSubWindow(sub);
}

platform::ComPtr<platform::IUnknown> MainWindowObject::layoutHost()
{
    // Nothing to lay out here beyond what Qt does; a module only calls it by name.
    return platform::makeObject<platform::DispatchObject>(std::map<QString, platform::DispatchObject::Method>{
        {QStringLiteral("RecalcLayout"), [](const platform::VariantList &) { return platform::Variant(); }}});
}

int Application::showMessage(const QString &text, int buttons, const std::optional<QString> &caption)
{
    // The classic codes: buttons in the low bits, then the icon, then the default button.
    QMessageBox box(QMessageBox::NoIcon, caption.value_or(QStringLiteral("Minimal host")), text);
    switch (buttons & 0x70) {
    case host::mb::Critical: box.setIcon(QMessageBox::Critical); break;
    case host::mb::Question: box.setIcon(QMessageBox::Question); break;
    case host::mb::Exclamation: box.setIcon(QMessageBox::Warning); break;
    case host::mb::Information: box.setIcon(QMessageBox::Information); break;
    }
    const bool yesNo = (buttons & 0x0F) == host::mb::YesNo, okCancel = (buttons & 0x0F) == host::mb::OkCancel;
    box.setStandardButtons(yesNo ? QMessageBox::Yes | QMessageBox::No : okCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok);
    if (yesNo)
        box.setDefaultButton(buttons & host::mb::DefaultButton2 ? QMessageBox::No : QMessageBox::Yes);
    const int pressed = box.exec();
    return pressed == QMessageBox::Yes ? host::mb::Yes : pressed == QMessageBox::No ? host::mb::No
         : pressed == QMessageBox::Cancel ? host::mb::Cancel : host::mb::Ok;
}

QString SqlFormatter::formatSql(const QString &pattern, const platform::VariantList &args)
{
    QString out;
    qsizetype next = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = i + 1 < pattern.size() && pattern[i] == u'%' ? pattern[i + 1] : QChar();
        if (c != u'd' && c != u's') {
            out += pattern[i];
            continue;
        }
        if (next >= args.size())
            platform::raise(450, QStringLiteral("SqlFormatter.FormatSql"), QStringLiteral("too few arguments"));
        const platform::Variant &arg = args[next++];
        if (c == u'd')
            out += QString::number(arg.toInt64()); // raises unless a whole number
        else
            platform::appendQuotesDoubled(out, arg.toText());
        ++i;
    }
    return out;
}

QPixmap PictureLoader::loadPicture(const QString &id, int, int &width, int &height)
{
    QPixmap picture(width > 0 ? width : 32, height > 0 ? height : 32);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromHsv(int(qHash(id) % 360), 160, 200));
    p.drawEllipse(picture.rect().adjusted(2, 2, -2, -2));
    p.drawText(picture.rect(), Qt::AlignCenter, id.left(1));
    return picture;
}
