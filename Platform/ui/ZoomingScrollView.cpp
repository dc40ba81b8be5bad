/*
 * Keeps one zooming child placed over a scroll view's content. The content size is the child's
 * frame times the zoom scale, and after every scroll, zoom, frame change or resize,
 * placeZoomingView works out the child's geometry from frame, scale and content offset. On either
 * axis where the child is smaller than the viewport, it is centred instead. Gestures, Ctrl+wheel
 * and keys all zoom through setZoomScale, which clamps the scale and moves the offset so that an
 * anchor point stays fixed; left-button drags set the offset directly.
 */
#include "ZoomingScrollView.h"

#include <algorithm>
#include <cmath>

#include <QGestureEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPinchGesture>
#include <QWheelEvent>

namespace platform {

ZoomingScrollView::ZoomingScrollView(QWidget* parent)
    : ScrollView(parent)
{
    // Pinch gestures reach viewportEvent only when they are grabbed on the viewport.
    viewport()->grabGesture(Qt::PinchGesture);
    // Each scroll changes the offset, so the child must be moved again.
    setDidScrollHandler([this] { placeZoomingView(); });
}

void ZoomingScrollView::setMinimumZoomScale(double scale)
{
    m_minimumZoomScale = scale;
    // Re-applying the current scale clamps it to the new limit and resizes the content.
    setZoomScale(m_zoomScale);
}

void ZoomingScrollView::setMaximumZoomScale(double scale)
{
    m_maximumZoomScale = scale;
    setZoomScale(m_zoomScale);
}

void ZoomingScrollView::setZoomScale(double scale)
{
    setZoomScale(scale, QRectF(viewport()->rect()).center());
}

void ZoomingScrollView::setZoomScale(double scale, const QPointF& anchor)
{
    // When the maximum is below the minimum, the upper bound is raised to the minimum, so clamp's
    // lo <= hi holds; min 1 and max 0.5 give 1.
    const double bounded
        = std::clamp(scale, m_minimumZoomScale, std::max(m_minimumZoomScale, m_maximumZoomScale));
    // Example: offset (0,0), anchor (100,50), zoom 1 to 2: factor 2, new offset (100,50); the
    // content point at 100 moves to 200 and is shown at 200 − 100 = 100.
    const double factor = bounded / m_zoomScale;
    // The content point under the anchor stays under it.
    const QPointF offset = (contentOffset() + anchor) * factor - anchor;
    m_zoomScale = bounded;
    // The content size is set first, so the offset is applied to the already magnified content.
    setContentSize(m_frame.size() * m_zoomScale);
    setContentOffset(offset);
    placeZoomingView();
}

void ZoomingScrollView::setZoomingView(QWidget* view)
{
    m_zoomingView = view;
    if (view) {
        // Made a child of the viewport, so its geometry is in the viewport coordinates that
        // placeZoomingView computes.
        view->setParent(viewport());
        view->show();
    }
    placeZoomingView();
}

void ZoomingScrollView::setZoomingViewFrame(const QRectF& frame)
{
    m_frame = frame;
    setContentSize(m_frame.size() * m_zoomScale);
    placeZoomingView();
}

void ZoomingScrollView::placeZoomingView()
{
    if (!m_zoomingView)
        return;
    // Example: frame (0,0,400,300), scale 2, offset (100,0) give shown (−100,0,800,600).
    QRectF shown(m_frame.topLeft() * m_zoomScale - contentOffset(), m_frame.size() * m_zoomScale);
    // Smaller than the view: in its middle.
    const QSizeF port = viewport()->size();
    if (shown.width() < port.width())
        shown.moveLeft((port.width() - shown.width()) / 2);
    if (shown.height() < port.height())
        shown.moveTop((port.height() - shown.height()) / 2);
    // Edges rounded each on its own, so that neighbouring frames meet.
    const QPoint topLeft(qRound(shown.left()), qRound(shown.top()));
    // Example: left 10.4 and right 20.6 round to 10 and 21, width 11; rounding a width of 10.2
    // instead would leave a one-pixel gap.
    const QPoint bottomRight(qRound(shown.right()), qRound(shown.bottom()));
    m_zoomingView->setGeometry(
        QRect(topLeft, QSize(bottomRight.x() - topLeft.x(), bottomRight.y() - topLeft.y())));
}

bool ZoomingScrollView::viewportEvent(QEvent* event)
{
    switch (event->type()) {
    case QEvent::NativeGesture: {
        auto* gesture = static_cast<QNativeGestureEvent*>(event);
        if (gesture->gestureType() == Qt::ZoomNativeGesture) {
            // The gesture's value is the increment, so 0.1 multiplies the scale by 1.1.
            setZoomScale(m_zoomScale * (1.0 + gesture->value()), gesture->position());
            return true;
        }
        break;
    }
    case QEvent::Gesture: {
        auto* gestures = static_cast<QGestureEvent*>(event);
        // gesture() gives null when the event holds no pinch, and the event then goes to the base
        // class.
        if (auto* pinch = static_cast<QPinchGesture*>(gestures->gesture(Qt::PinchGesture))) {
            // The factor multiplies the current scale. The centre comes in global coordinates and
            // is mapped into the viewport.
            if (pinch->changeFlags() & QPinchGesture::ScaleFactorChanged)
                setZoomScale(
                    m_zoomScale * pinch->scaleFactor(), viewport()->mapFromGlobal(pinch->centerPoint()));
            gestures->accept(pinch);
            return true;
        }
        break;
    }
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            // Moves are measured from this start point and offset, so they don't accumulate
            // rounding.
            m_dragStart = mouse->position();
            m_dragStartOffset = contentOffset();
            m_dragging = true;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (m_dragging && (mouse->buttons() & Qt::LeftButton)) {
            // Example: dragging from (100,100) to (80,100) with start offset (0,0) sets the offset
            // to (20,0); the content follows the pointer.
            setContentOffset(m_dragStartOffset - (mouse->position() - m_dragStart));
            return true;
        }
        break;
    }
    case QEvent::MouseButtonRelease:
        // Releasing any button ends the drag, and the event still reaches the base class.
        m_dragging = false;
        break;
    default:
        break;
    }
    return ScrollView::viewportEvent(event);
}

void ZoomingScrollView::wheelEvent(QWheelEvent* event)
{
    if (!(event->modifiers() & Qt::ControlModifier)) {
        ScrollView::wheelEvent(event);
        return;
    }
    // A notch (120) zooms by a quarter, in either direction.
    const double notches = event->angleDelta().y() / 120.0;
    // Example: angleDelta 240 is two notches, so the scale is multiplied by 1.25² = 1.5625; −120
    // divides it by 1.25.
    setZoomScale(m_zoomScale * std::pow(kKeyZoomStep, notches), event->position());
    event->accept();
}

void ZoomingScrollView::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        // Plus and Equal both zoom in about the centre, whatever modifiers are held.
        setZoomScale(m_zoomScale * kKeyZoomStep);
        break;
    case Qt::Key_Minus:
        setZoomScale(m_zoomScale / kKeyZoomStep);
        break;
    case Qt::Key_0:
        // Control+0: all of it in view, as far as zooming out goes.
        if (!(event->modifiers() & Qt::ControlModifier)) {
            ScrollView::keyPressEvent(event);
            return;
        }
        setZoomScale(m_minimumZoomScale);
        break;
    default:
        ScrollView::keyPressEvent(event);
        return;
    }
    // Only handled keys are accepted; the others went to the base class and returned early.
    event->accept();
}

void ZoomingScrollView::resizeEvent(QResizeEvent* event)
{
    ScrollView::resizeEvent(event);
    // A resize changes the viewport size, so a child smaller than the view must be centred again.
    placeZoomingView();
}

} // namespace platform
