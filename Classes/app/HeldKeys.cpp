/*
 * Key presses and releases for one window are caught by an application-wide event filter that hold
 * installs and drop removes. While it is installed, shortcut overrides for that window are
 * swallowed and copies of its key events are queued. release empties the queue, removes the filter
 * so the resent keys pass straight through, and sends the copies in order to the window's native
 * window.
 */
#include "HeldKeys.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

HeldKeys::HeldKeys(QObject* parent)
    : QObject(parent)
{
}

HeldKeys::~HeldKeys() = default;

void HeldKeys::hold(QWidget* window)
{
    if (!window)
        return;
    // Installed once only; a second hold just moves the hold to another window and keeps the keys
    // already queued.
    if (!m_holding)
        QCoreApplication::instance()->installEventFilter(this);
    m_window = window;
    m_holding = true;
}

void HeldKeys::release()
{
    if (!m_holding)
        return;
    std::vector<std::unique_ptr<QKeyEvent>> keys = std::move(m_keys);
    drop();
    QWidget* window = m_window;
    // Delivered as the window delivers a key typed now: to its focus.
    for (const std::unique_ptr<QKeyEvent>& key : keys) {
        // Stops when the window or its native window is gone; the remaining keys are lost.
        if (!window || !window->windowHandle())
            break;
        QCoreApplication::sendEvent(window->windowHandle(), key.get());
    }
}

void HeldKeys::drop()
{
    if (!m_holding) {
        m_keys.clear();
        return;
    }
    QCoreApplication::instance()->removeEventFilter(this);
    m_holding = false;
    m_keys.clear();
}

bool HeldKeys::inWindow(QObject* object) const
{
    if (!m_window)
        return false;
    if (object == m_window->windowHandle())
        return true;
    auto* widget = qobject_cast<QWidget*>(object);
    return widget && widget->window() == m_window;
}

bool HeldKeys::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::ShortcutOverride:
        // Taken as the focus's own key, so that no shortcut acts on it.
        if (!inWindow(watched))
            return false;
        event->accept();
        return true;
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
        if (!inWindow(watched))
            return false;
        // A copy is queued because returning true stops delivery, and the original event belongs
        // to its sender.
        m_keys.emplace_back(static_cast<QKeyEvent*>(event->clone()));
        return true;
    default:
        return false;
    }
}
