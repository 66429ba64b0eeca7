// The base of every window: the classic form lifecycle (load on first show, resize, activate,
// unload on close) on a Qt widget, with its failures kept out of Qt's event dispatch.
#pragma once

#include "../export.h"

#include <QWidget>

#include <exception>

namespace platform {

// A window with the classic form lifecycle:
//  - it is loaded when it is first shown: showForm() runs onLoad() and then shows the window. A
//    failing load raises its Error to whoever called showForm(); the later load steps do not run
//    and the window stays hidden (state LoadFailed);
//  - after the load, and on every size change, onResize() runs; on every activation onActivate();
//  - closing unloads it (state Unloaded, signal unloaded()) and, as forms do by default, deletes
//    it, so that the next show is of a new instance that loads anew.
// onResize() and onActivate() run inside Qt event dispatch: they must not let an Error out; the
// form swallows and logs anything that still escapes them.
class PLATFORM_EXPORT Form : public QWidget
{
    Q_OBJECT
public:
    enum class State { Unloaded, Loading, Loaded, LoadFailed };

    explicit Form(QWidget *parent = nullptr);

    State state() const { return m_state; }

    // Loads the form if it is not loaded yet (raising what the load raises), then shows it.
    void showForm();
    // The host calls this when the form becomes its active child window; a top-level form calls
    // it itself on window activation.
    void notifyActivated();

    // The client area in twips (the classic ScaleWidth / ScaleHeight).
    float scaleWidth() const;
    float scaleHeight() const;
    void resizeClientTwips(float width, float height);

signals:
    void unloaded();

protected:
    virtual void onLoad() = 0;
    virtual void onResize() {}
    virtual void onActivate() {}

    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool event(QEvent *event) override;

private:
    void runResize();

    State m_state = State::Unloaded;
    bool m_resizeSinceLoad = false;
    std::exception_ptr m_loadFailure;
};

} // namespace platform
