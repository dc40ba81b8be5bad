#pragma once

#include <QList>

#include "Slider.h"

namespace platform {

// A slider with variable scrubbing speed: while held, the value follows the
// pointer's horizontal movement times the speed in force, chosen by how far
// the pointer is above or below where the hold began (the speed whose change
// position is the largest not above that distance).
class ScrubbingSlider : public Slider
{
    Q_OBJECT
public:
    explicit ScrubbingSlider(QWidget* parent = nullptr);

    float scrubbingSpeed() const { return m_speed; }
    QList<float> scrubbingSpeeds() const { return m_speeds; }
    QList<float> scrubbingSpeedChangePositions() const { return m_positions; }
    void setScrubbingSpeeds(const QList<float>& speeds, const QList<float>& changePositions);

protected:
    float valueForDrag(const QPointF& start, float startValue, const QPointF& point) const override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    float speedForDistance(double distance) const;

    QList<float> m_speeds {1.0f, 0.5f, 0.25f, 0.1f};
    QList<float> m_positions {0.0f, 50.0f, 100.0f, 150.0f};
    float m_speed = 1.0f;
    double m_startY = 0;
    QPointF m_lastPoint;
    float m_lastValue = 0.0f;
};

} // namespace platform
