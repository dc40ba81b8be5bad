/*
 * Turns a view's left-button mouse events into touchesBegan, touchesMoved and touchesEnded calls
 * through an event filter, and passes gesture events to a subclass hook. A press starts tracking
 * only when there is no delegate or the delegate accepts the widget under the pointer. Moves and
 * the release are forwarded only while tracking. The tap recognizer fires on a release near its
 * press, and the pinch recognizer reports a scale change.
 */
#include "GestureRecognizer.h"

#include <QGestureEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPinchGesture>

namespace platform {

GestureRecognizer::GestureRecognizer(QObject* parent)
    : QObject(parent)
{
}

void GestureRecognizer::addToView(QWidget* view)
{
    // One view at a time: the old view's filter is removed first, so its events stop arriving.
    if (m_view)
        m_view->removeEventFilter(this);
    m_view = view;
    if (view)
        view->installEventFilter(this);
}

bool GestureRecognizer::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_view)
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton)
            break;
        // The deepest child under the point is asked about; a press on the view's own area passes
        // the view itself.
        QWidget* touched = m_view->childAt(mouse->position().toPoint());
        if (!touched)
            touched = m_view;
        GestureRecognizerDelegate* d = delegate();
        m_tracking = !d || d->gestureRecognizerShouldReceiveTouch(this, touched);
        if (m_tracking)
            touchesBegan(mouse->position());
        break;
    }
    case QEvent::MouseMove:
        if (m_tracking)
            touchesMoved(static_cast<QMouseEvent*>(event)->position());
        break;
    case QEvent::MouseButtonRelease:
        if (m_tracking && static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            m_tracking = false;
            touchesEnded(static_cast<QMouseEvent*>(event)->position());
        }
        break;
    case QEvent::Gesture:
    case QEvent::NativeGesture:
        // The hook's return decides whether the gesture event is consumed before the view sees it.
        return gestureEvent(event);
    default:
        break;
    }
    return false;
}

TapGestureRecognizer::TapGestureRecognizer(std::function<void()> action, QObject* parent)
    : GestureRecognizer(parent)
    , m_action(std::move(action))
{
}

void TapGestureRecognizer::touchesEnded(const QPointF& point)
{
    // Manhattan distance: a move of 5 right and 3 down (8) is still a tap, while 5 and 4 (9) is
    // not.
    if ((point - m_start).manhattanLength() <= 8 && m_action)
        m_action();
}

PinchGestureRecognizer::PinchGestureRecognizer(std::function<void(double)> action, QObject* parent)
    : GestureRecognizer(parent)
    , m_action(std::move(action))
{
}

void PinchGestureRecognizer::addToView(QWidget* view)
{
    GestureRecognizer::addToView(view);
    // Qt delivers pinch gestures only to widgets that grabbed them.
    if (view)
        view->grabGesture(Qt::PinchGesture);
}

bool PinchGestureRecognizer::gestureEvent(QEvent* event)
{
    if (event->type() == QEvent::NativeGesture) {
        auto* native = static_cast<QNativeGestureEvent*>(event);
        if (native->gestureType() != Qt::ZoomNativeGesture)
            return false;
        // A zero zoom value is consumed but not reported.
        if (m_action && native->value() != 0)
            m_action(native->value());
        return true;
    }
    auto* gestures = static_cast<QGestureEvent*>(event);
    auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture));
    if (!pinch)
        return false;
    if (pinch->state() == Qt::GestureFinished && m_action && pinch->totalScaleFactor() != 1.0)
        m_action(pinch->totalScaleFactor() - 1.0);
    gestures->accept(pinch);
    return true;
}

} // namespace platform
