#pragma once

#include <functional>

#include <QEasingCurve>
#include <QRect>

class QAbstractAnimation;
class QWidget;

namespace platform {

// Screen animations. A global switch turns them off (FOLIVANT_ANIMATIONS=0, or
// setEnabled(false)): every animation then jumps to its end state and its
// completion runs at once, before the call returns.
class Animation
{
public:
    using Completion = std::function<void(bool finished)>;

    static bool enabled();
    static void setEnabled(bool enabled);

    // Starts the animation (taking ownership) and calls `completion` when it
    // ends; `finished` is false when it was stopped before its end.
    static void run(QAbstractAnimation* animation, Completion completion = {});

    // Moves and resizes the widget to `geometry` over `milliseconds`.
    static void moveTo(QWidget* widget, const QRect& geometry, int milliseconds, Completion completion = {},
        QEasingCurve::Type curve = QEasingCurve::InOutQuad);
    // Fades a top-level window's opacity to `opacity`.
    static void fadeWindow(QWidget* window, qreal opacity, int milliseconds, Completion completion = {});
    // A geometry animation, for chaining into groups.
    static QAbstractAnimation* geometryAnimation(QWidget* widget, const QRect& geometry, int milliseconds,
        QEasingCurve::Type curve = QEasingCurve::InOutQuad);
};

} // namespace platform
