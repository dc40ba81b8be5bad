/*
 * Runs screen animations under one global switch that is read once from the environment and can be
 * overridden at run time. With the switch on, run() starts the animation, which deletes itself
 * when it stops, and calls the completion from its destroyed signal with whether finished fired
 * first. With it off, run() writes each property animation's end value straight onto its target,
 * deletes the animation and calls the completion before returning. moveTo and fadeWindow each
 * build one property animation that starts from the widget's current value and pass it to run().
 * geometryAnimation only builds one and leaves starting it to the caller.
 */
#include "Animation.h"

#include <atomic>

#include <QAnimationGroup>
#include <QPointer>
#include <QPropertyAnimation>
#include <QWidget>

namespace platform {

namespace {
std::atomic<int> g_enabled {-1}; // -1: not read from the environment yet

// Puts every property animation of the tree at its end value, in order.
void jumpToEnd(QAbstractAnimation* animation)
{
    // Groups are walked depth-first in child order, so where two children set the same property,
    // the later child's end value is the one that stays.
    if (auto* group = qobject_cast<QAnimationGroup*>(animation)) {
        for (int i = 0; i < group->animationCount(); ++i)
            jumpToEnd(group->animationAt(i));
        return;
    }
    // Any other animation type, such as a pause, has no end value and is skipped, as is a property
    // animation whose target is already gone.
    if (auto* property = qobject_cast<QPropertyAnimation*>(animation)) {
        if (property->targetObject())
            property->targetObject()->setProperty(property->propertyName().constData(), property->endValue());
    }
}
} // namespace

bool Animation::enabled()
{
    // Until the first call the value is negative and the environment is read; only the exact value
    // "0" turns animations off. A setEnabled() made before that first call wins, because the
    // stored value is then no longer negative.
    int value = g_enabled.load();
    if (value < 0) {
        value = qEnvironmentVariable("FOLIVANT_ANIMATIONS") == QLatin1String("0") ? 0 : 1;
        g_enabled.store(value);
    }
    return value == 1;
}

void Animation::setEnabled(bool enabled)
{
    g_enabled.store(enabled ? 1 : 0);
}

void Animation::run(QAbstractAnimation* animation, Completion completion)
{
    if (!enabled()) {
        jumpToEnd(animation);
        // No event loop will run it, so it is deleted here; run() took ownership from the caller.
        delete animation;
        if (completion)
            completion(true);
        return;
    }
    // Shared, so the flag outlives the finished connection and the destroyed handler can still
    // read it. A stop before the end deletes the animation without finished having fired, so the
    // completion gets false.
    auto reachedEnd = std::make_shared<bool>(false);
    QObject::connect(
        animation, &QAbstractAnimation::finished, animation, [reachedEnd] { *reachedEnd = true; });
    // The destroyed handler is the single place the completion runs, once, when DeleteWhenStopped
    // removes the animation.
    QObject::connect(animation, &QObject::destroyed, [reachedEnd, completion = std::move(completion)] {
        if (completion)
            completion(*reachedEnd);
    });
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

QAbstractAnimation* Animation::geometryAnimation(
    QWidget* widget, const QRect& geometry, int milliseconds, QEasingCurve::Type curve)
{
    auto* animation = new QPropertyAnimation(widget, "geometry");
    animation->setDuration(milliseconds);
    // Starting from the current geometry lets a widget that is already moving continue from where
    // it is, without jumping.
    animation->setStartValue(widget->geometry());
    animation->setEndValue(geometry);
    animation->setEasingCurve(curve);
    return animation;
}

void Animation::moveTo(
    QWidget* widget, const QRect& geometry, int milliseconds, Completion completion, QEasingCurve::Type curve)
{
    run(geometryAnimation(widget, geometry, milliseconds, curve), std::move(completion));
}

void Animation::fadeWindow(QWidget* window, qreal opacity, int milliseconds, Completion completion)
{
    auto* animation = new QPropertyAnimation(window, "windowOpacity");
    animation->setDuration(milliseconds);
    animation->setStartValue(window->windowOpacity());
    animation->setEndValue(opacity);
    run(animation, std::move(completion));
}

} // namespace platform
