#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QScreen>

class QScreen;
class QWidget;

namespace platform {

// One attached display: its bounds in points, and Qt's screen when there is one.
struct ScreenInfo
{
    QRect bounds;
    QPointer<QScreen> screen;
};

// The attached displays, the main one first, and word when one is connected
// or disconnected.
class Screens : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

    virtual QList<ScreenInfo> screens() const = 0;
    // The display that shows `widget` (the main one when it is not shown).
    virtual ScreenInfo screenShowing(const QWidget* widget) const = 0;

    // The desktop's displays, unless a replacement is set.
    static Screens& shared();
    // Replaces the shared list (not owned); none restores the desktop's.
    static void setShared(Screens* screens);

signals:
    void screenDidConnect();
    void screenDidDisconnect();
};

} // namespace platform
