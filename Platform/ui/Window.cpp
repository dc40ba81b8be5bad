/*
 * Window holds one root view controller whose view fills the window, and tells that controller
 * when its view appears or disappears. While it is the application's main window, its show, hide
 * and minimise events make the application active or resign. Closing the main window is refused
 * unless the application's shouldTerminate() agrees, and Ctrl+Q closes the window, so quitting
 * passes the same check. makeKeyAndVisible registers the window as main before showing it, and the
 * destructor clears that registration.
 */
#include "Window.h"

#include <QCloseEvent>
#include <QEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QWindowStateChangeEvent>

#include "Application.h"
#include "ViewController.h"

namespace platform {

Window::Window(QWidget* parent)
    : View(parent)
{
    // Closing only hides the window and never deletes it, so whoever created it stays its owner.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // Quitting takes the road of closing the window, so edits are saved or
    // the quit is refused with its reason (closeEvent).
    auto* quit = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q), this);
    connect(quit, &QShortcut::activated, this, &QWidget::close);
}

Window::~Window()
{
    // Clears the application's pointer, so it never refers to a destroyed window.
    if (Application::shared().mainWindow() == this)
        Application::shared().setMainWindow(nullptr);
}

void Window::setRootViewController(ViewController* controller)
{
    if (m_root == controller)
        return;
    // The old root gets a disappear transition only if it had appeared; its view is hidden but
    // kept.
    if (m_root && m_root->viewIfLoaded()) {
        if (m_rootAppeared) {
            m_root->beginAppearanceTransition(false, false);
            m_root->endAppearanceTransition();
        }
        m_root->viewIfLoaded()->hide();
    }
    m_root = controller;
    m_rootAppeared = false;
    if (!m_root)
        return;
    // A controller with no owner is adopted by the window; one that already has an owner keeps it.
    if (!m_root->parent())
        m_root->setParent(this);
    QWidget* rootView = m_root->view();
    rootView->setParent(this);
    rootView->setGeometry(rect());
    rootView->lower();
    rootView->show();
    // A window not yet visible defers the appear transition to the Show event in event(), where
    // m_rootAppeared keeps it from being sent twice.
    if (isVisible()) {
        m_rootAppeared = true;
        m_root->beginAppearanceTransition(true, false);
        m_root->endAppearanceTransition();
    }
}

void Window::makeKeyAndVisible()
{
    // Registered before show(), so the Show event is handled as the main window's.
    Application::shared().setMainWindow(this);
    show();
    raise();
    activateWindow();
}

void Window::closeEvent(QCloseEvent* event)
{
    Application& application = Application::shared();
    if (application.mainWindow() == this && !application.shouldTerminate()) {
        event->ignore();
        return;
    }
    View::closeEvent(event);
}

void Window::layoutSubviews()
{
    if (m_root && m_root->viewIfLoaded())
        m_root->viewIfLoaded()->setGeometry(rect());
}

bool Window::event(QEvent* event)
{
    // The base class handles the event first; a window that isn't the main one goes no further.
    const bool handled = View::event(event);
    Application& application = Application::shared();
    if (application.mainWindow() != this)
        return handled;
    switch (event->type()) {
    case QEvent::Show:
        if (m_root && !m_rootAppeared) {
            m_rootAppeared = true;
            m_root->beginAppearanceTransition(true, false);
            m_root->endAppearanceTransition();
        }
        application.mainWindowDidShow();
        // A window shown minimised does not make the application active; restoring it later does,
        // through WindowStateChange.
        if (!(windowState() & Qt::WindowMinimized))
            application.becomeActive();
        break;
    case QEvent::Hide:
        application.resignActive();
        break;
    case QEvent::WindowStateChange:
        if (windowState() & Qt::WindowMinimized)
            application.resignActive();
        else if (isVisible())
            application.becomeActive();
        break;
    default:
        break;
    }
    return handled;
}

} // namespace platform
