/*
 * Keeps a widget's alpha in a dynamic property and renders it through a QGraphicsOpacityEffect
 * that is removed at full opacity; alpha 0 hides the widget. Fades animate the effect's opacity
 * after an optional pause and then apply the final alpha; with animations off the value applies at
 * once.
 */
#include "Alpha.h"

#include <QGraphicsOpacityEffect>
#include <QPauseAnimation>
#include <QPointer>
#include <QPropertyAnimation>
#include <QSequentialAnimationGroup>
#include <QWidget>

#include "ui/Animation.h"

namespace platform::Alpha {

namespace {

const char* const kAlphaProperty = "platform_alpha";

QGraphicsOpacityEffect* effectOf(QWidget* widget)
{
    // An effect of another kind is replaced, because a widget holds only one graphics effect.
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(widget);
        widget->setGraphicsEffect(effect);
    }
    return effect;
}

void apply(QWidget* widget, qreal alpha)
{
    widget->setProperty(kAlphaProperty, alpha);
    if (alpha >= 1.0) {
        // Fully opaque widgets draw without the effect's off-screen pass.
        if (qobject_cast<QGraphicsOpacityEffect*>(widget->graphicsEffect()))
            widget->setGraphicsEffect(nullptr);
    } else {
        effectOf(widget)->setOpacity(alpha);
    }
    widget->setVisible(alpha > 0.0);
}

} // namespace

qreal get(const QWidget* widget)
{
    const QVariant alpha = widget->property(kAlphaProperty);
    if (alpha.isValid())
        return alpha.toReal();
    // Without a stored alpha, the widget counts as 1 when it would be visible in its parent, else
    // 0.
    return widget->isVisibleTo(widget->parentWidget()) ? 1.0 : 0.0;
}

void set(QWidget* widget, qreal alpha)
{
    apply(widget, qBound(0.0, alpha, 1.0));
}

void animate(QWidget* widget, qreal alpha, int milliseconds, int delay, QEasingCurve::Type curve,
    std::function<void()> completion)
{
    alpha = qBound(0.0, alpha, 1.0);
    if (!Animation::enabled()) {
        apply(widget, alpha);
        if (completion)
            completion();
        return;
    }
    const qreal from = get(widget);
    // Applying at least 0.001 shows a hidden widget and installs the effect for the fade; the
    // opacity is then reset to the true start, for example 0 for a fade-in.
    apply(widget, std::max(from, 0.001)); // visible while it fades
    effectOf(widget)->setOpacity(from);
    auto* fade = new QPropertyAnimation(effectOf(widget), "opacity");
    fade->setStartValue(from);
    fade->setEndValue(alpha);
    fade->setDuration(milliseconds);
    fade->setEasingCurve(curve);
    auto* group = new QSequentialAnimationGroup;
    if (delay > 0)
        group->addPause(delay);
    group->addAnimation(fade);
    QPointer<QWidget> guard(widget);
    Animation::run(group, [guard, alpha, completion](bool) {
        // A widget deleted during the fade gets no final alpha, but the completion still runs.
        if (guard)
            apply(guard, alpha);
        if (completion)
            completion();
    });
}

} // namespace platform::Alpha
