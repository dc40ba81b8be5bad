#pragma once

#include <QColor>

namespace platform {

// The colours the screens are drawn in. The application fills it at launch
// from its settings; the defaults are the same dark look.
struct Theme
{
    QColor textColor = Qt::white;
    QColor backgroundColor = QColor::fromRgbF(0.168f, 0.168f, 0.168f);
    QColor separatorColor = QColor::fromRgbF(0.137f, 0.137f, 0.137f);
    QColor barTintColor = Qt::black;
    QColor barTextColor = Qt::white;
    QColor tintColor = QColor::fromRgbF(0.0f, 0.569f, 1.0f); // buttons and selections

    static Theme& current();
    // Sets the application's style and palette from the current theme.
    static void apply();
};

} // namespace platform
