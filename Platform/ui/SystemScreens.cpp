/*
 * Reports Qt's screens as ScreenInfo entries with the primary screen first, and passes Qt's
 * screen-added and screen-removed signals on as Screens' own connect and disconnect signals.
 */
#include "SystemScreens.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace platform {

SystemScreens::SystemScreens(QObject* parent)
    : Screens(parent)
{
    connect(qApp, &QGuiApplication::screenAdded, this, &Screens::screenDidConnect);
    connect(qApp, &QGuiApplication::screenRemoved, this, &Screens::screenDidDisconnect);
}

QList<ScreenInfo> SystemScreens::screens() const
{
    QList<ScreenInfo> result;
    // There may be no primary screen; then the list holds the other screens in Qt's order.
    QScreen* primary = QGuiApplication::primaryScreen();
    if (primary)
        result.append({primary->geometry(), primary});
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != primary)
            result.append({screen->geometry(), screen});
    }
    return result;
}

ScreenInfo SystemScreens::screenShowing(const QWidget* widget) const
{
    // A null widget or one not yet on a screen falls back to the primary screen, and an empty
    // ScreenInfo is returned when there is none.
    QScreen* screen = widget ? widget->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? ScreenInfo {screen->geometry(), screen} : ScreenInfo {};
}

} // namespace platform
