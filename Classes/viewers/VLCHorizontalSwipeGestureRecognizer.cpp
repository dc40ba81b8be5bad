/*
 * Turns each ended touch into its horizontal distance from the start, as a fraction of the view's
 * width, for the delegate.
 */
#include "VLCHorizontalSwipeGestureRecognizer.h"

#include <QWidget>

void VLCHorizontalSwipeGestureRecognizer::touchesEnded(const QPointF& point)
{
    QWidget* v = view();
    auto* receiver = dynamic_cast<VLCHorizontalSwipeGestureRecognizerDelegate*>(delegate());
    // A zero width would divide by zero below.
    if (!v || !receiver || v->width() <= 0)
        return;
    receiver->horizontalSwipePercentage(float((point.x() - m_xOrigin) / v->width()), v);
}
