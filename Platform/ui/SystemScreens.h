#pragma once

#include "Screens.h"

namespace platform {

// The screens Qt knows, the primary one first.
class SystemScreens : public Screens
{
    Q_OBJECT
public:
    explicit SystemScreens(QObject* parent = nullptr);

    QList<ScreenInfo> screens() const override;
    ScreenInfo screenShowing(const QWidget* widget) const override;
};

} // namespace platform
