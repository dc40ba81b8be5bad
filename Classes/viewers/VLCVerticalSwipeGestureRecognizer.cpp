/*
 * Turns a finished vertical drag into a fraction of the view height for the delegate.
 */
#include "VLCVerticalSwipeGestureRecognizer.h"

#include <QWidget>

void VLCVerticalSwipeGestureRecognizer::touchesEnded(const QPointF& point)
{
    QWidget* v = view();
    auto* receiver = dynamic_cast<VLCVerticalSwipeGestureRecognizerDelegate*>(delegate());
    // Skipped on zero height, which would divide by zero.
    if (!v || !receiver || v->height() <= 0)
        return;
    receiver->verticalSwipePercentage(
        float((point.y() - m_yOrigin) / v->height()), v, point.x() >= v->width() / 2.0);
}
