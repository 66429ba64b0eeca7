// The form lifecycle: loading on first show, and what a failing load leaves behind.
#include "form.h"

#include "controlsupport.h"
#include "../dispatchguard.h"
#include "twips.h"

#include <QCloseEvent>
#include <QPointer>
#include <QResizeEvent>

namespace platform {

Form::Form(QWidget *parent)
    : QWidget(parent)
{
    // As classic forms do: closing unloads and destroys the instance.
    setAttribute(Qt::WA_DeleteOnClose);
}

void Form::showForm()
{
    switch (m_state) {
    case State::Loading:
        return; // a show from inside onLoad(); the outer showForm() shows once the load is done
    case State::LoadFailed:
        // A half-loaded form is not loaded again: its load steps are not repeatable.
        std::rethrow_exception(m_loadFailure);
    case State::Unloaded: {
        // Whoever onLoad() calls out to may delete the form meanwhile: then there is nothing left
        // to mark or show.
        const QPointer<Form> self(this);
        m_state = State::Loading;
        try {
            onLoad();
        } catch (...) {
            if (!self)
                throw;
            m_state = State::LoadFailed;
            m_loadFailure = std::current_exception();
            hide();
            throw;
        }
        if (!self)
            return;
        m_state = State::Loaded;
        m_resizeSinceLoad = false;
        break;
    }
    case State::Loaded:
        break;
    }
    show();
    // The first show normally sends the resize that lays the form out; a form already sized
    // while loading gets no such event, so it is laid out here.
    if (!m_resizeSinceLoad)
        runResize();
}

void Form::notifyActivated()
{
    if (m_state != State::Loaded)
        return;
    guardDispatch("Form::onActivate", [this] { onActivate(); });
}

float Form::scaleWidth() const
{
    return twips::fromPixels(this, width());
}

float Form::scaleHeight() const
{
    return twips::fromPixels(this, height());
}

void Form::resizeClientTwips(float width, float height)
{
    if (!(width >= 0) || !(height >= 0))
        platform::raise(errc::InvalidPropertyValue, controls::errorSource(this, "Form"));
    resize(twips::toPixels(this, width), twips::toPixels(this, height));
}

void Form::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_state == State::Loaded)
        runResize();
}

void Form::closeEvent(QCloseEvent *event)
{
    QWidget::closeEvent(event);
    if (!event->isAccepted())
        return;
    m_state = State::Unloaded;
    guardDispatch("Form::unloaded", [this] { emit unloaded(); });
}

bool Form::event(QEvent *event)
{
    const bool handled = QWidget::event(event);
    // Child forms get activation from their host; Qt also passes WindowActivate down to children.
    if (event->type() == QEvent::WindowActivate && isWindow())
        notifyActivated();
    return handled;
}

void Form::runResize()
{
    m_resizeSinceLoad = true;
    guardDispatch("Form::onResize", [this] { onResize(); });
}

} // namespace platform
