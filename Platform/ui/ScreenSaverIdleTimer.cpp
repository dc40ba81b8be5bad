/*
 * Switches the desktop screen saver off and on over D-Bus. Disabling sends an asynchronous Inhibit
 * and keeps the cookie it returns; enabling sends UnInhibit with that cookie. m_waiting allows one
 * Inhibit in flight. The reply handler releases the cookie at once if the timer was enabled again
 * in the meantime.
 */
#include "ScreenSaverIdleTimer.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

#include "foundation/Log.h"

namespace platform {

namespace {
const QString kService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString kPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString kInterface = QStringLiteral("org.freedesktop.ScreenSaver");
} // namespace

ScreenSaverIdleTimer::ScreenSaverIdleTimer(const QDBusConnection& bus, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
{
}

ScreenSaverIdleTimer::~ScreenSaverIdleTimer()
{
    release();
}

void ScreenSaverIdleTimer::setIdleTimerDisabled(bool disabled)
{
    // Repeated calls with the same state send nothing.
    if (disabled == m_disabled)
        return;
    m_disabled = disabled;
    if (disabled)
        inhibit();
    else
        release();
}

void ScreenSaverIdleTimer::inhibit()
{
    // No second request goes out while one is pending or a cookie is held; with no bus connection
    // only m_disabled changes.
    if (m_waiting || m_haveCookie || !m_bus.isConnected())
        return;
    QDBusMessage call
        = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Inhibit"));
    call << QCoreApplication::applicationName() << QStringLiteral("Playing a video");
    m_waiting = true;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_waiting = false;
        QDBusPendingReply<uint> reply = *watcher;
        // On failure no cookie is kept, so a later enable sends nothing.
        if (reply.isError()) {
            qCInfo(lcUi) << "the screen saver cannot be inhibited:" << reply.error().message();
            return;
        }
        m_cookie = reply.value();
        m_haveCookie = true;
        // Enabled again while the answer was on its way.
        if (!m_disabled)
            release();
    });
}

void ScreenSaverIdleTimer::release()
{
    if (!m_haveCookie)
        return;
    // The flag is cleared first and the reply is not awaited, so a failed UnInhibit is not
    // retried.
    m_haveCookie = false;
    QDBusMessage call
        = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("UnInhibit"));
    call << m_cookie;
    m_bus.asyncCall(call);
}

} // namespace platform
