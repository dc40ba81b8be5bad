#pragma once

#include "ui/GestureRecognizer.h"

class QWidget;

// Told of every ended touch sequence with its horizontal distance.
class VLCHorizontalSwipeGestureRecognizerDelegate
{
public:
    virtual ~VLCHorizontalSwipeGestureRecognizerDelegate() = default;
    // The distance as a fraction of the view's width (to the right > 0).
    virtual void horizontalSwipePercentage(float percentage, QWidget* view) = 0;
};

// Reports once per touch sequence that ends, whatever its length (a tap
// reports 0); it never recognizes a gesture of its own.
class VLCHorizontalSwipeGestureRecognizer : public platform::GestureRecognizer
{
    Q_OBJECT
public:
    using platform::GestureRecognizer::GestureRecognizer;

    void touchesBegan(const QPointF& point) override { m_xOrigin = float(point.x()); }
    void touchesEnded(const QPointF& point) override;

private:
    float m_xOrigin = 0.0f;
};
