#pragma once

#include <functional>

#include <QEasingCurve>

class QWidget;

namespace platform {

// The transparency of a child widget, as the screens fade their parts in and
// out. A widget at alpha 0 is hidden, so it takes no clicks; any other alpha
// shows it.
namespace Alpha {

qreal get(const QWidget* widget);
void set(QWidget* widget, qreal alpha);
// Fades to `alpha` over `milliseconds` after `delay` milliseconds; follows the
// animation switch (with animations off it jumps there at once).
void animate(QWidget* widget, qreal alpha, int milliseconds, int delay = 0,
    QEasingCurve::Type curve = QEasingCurve::InOutQuad, std::function<void()> completion = {});

} // namespace Alpha

} // namespace platform
