#pragma once

#include "ui/GestureRecognizer.h"

class QWidget;

// Told of every ended touch sequence with its vertical distance.
class VLCVerticalSwipeGestureRecognizerDelegate
{
public:
    virtual ~VLCVerticalSwipeGestureRecognizerDelegate() = default;
    // The distance as a fraction of the view's height (downwards > 0); `half`
    // is true when the touch ended in the right half of the view.
    virtual void verticalSwipePercentage(float percentage, QWidget* view, bool half) = 0;
};

// Reports once per touch sequence that ends, whatever its length (a tap
// reports 0); it never recognizes a gesture of its own.
class VLCVerticalSwipeGestureRecognizer : public platform::GestureRecognizer
{
    Q_OBJECT
public:
    using platform::GestureRecognizer::GestureRecognizer;

    void touchesBegan(const QPointF& point) override { m_yOrigin = float(point.y()); }
    void touchesEnded(const QPointF& point) override;

private:
    float m_yOrigin = 0.0f;
};
