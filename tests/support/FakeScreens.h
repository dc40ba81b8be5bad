#pragma once

#include "ui/Screens.h"

namespace platform {

// Displays for tests: a list set by the test, the first one showing every
// widget; connecting and disconnecting tell the observers as the system does.
class FakeScreens : public Screens
{
    Q_OBJECT
public:
    explicit FakeScreens(const QList<QRect>& bounds = {QRect(0, 0, 1024, 768)}, QObject* parent = nullptr);

    QList<ScreenInfo> screens() const override { return m_screens; }
    ScreenInfo screenShowing(const QWidget*) const override;

    void connectScreen(const QRect& bounds);
    void disconnectScreen(); // the last one

private:
    QList<ScreenInfo> m_screens;
};

} // namespace platform
