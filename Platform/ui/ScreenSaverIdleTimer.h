#pragma once

#include <QDBusConnection>
#include <QObject>

#include "IdleTimer.h"

namespace platform {

// The idle timer over the desktop's org.freedesktop.ScreenSaver service:
// Inhibit while disabled, UnInhibit with the cookie when enabled again. Calls
// never block; without the service the switch only remembers its state.
class ScreenSaverIdleTimer : public QObject, public IdleTimer
{
    Q_OBJECT
public:
    explicit ScreenSaverIdleTimer(const QDBusConnection& bus, QObject* parent = nullptr);
    ~ScreenSaverIdleTimer() override;

    bool isIdleTimerDisabled() const override { return m_disabled; }
    void setIdleTimerDisabled(bool disabled) override;

private:
    void inhibit();
    void release();

    QDBusConnection m_bus;
    bool m_disabled = false;
    bool m_waiting = false; // an Inhibit answer is on its way
    uint m_cookie = 0;
    bool m_haveCookie = false;
};

} // namespace platform
