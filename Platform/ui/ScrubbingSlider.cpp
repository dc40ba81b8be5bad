/*
 * Tracks a slider drag step by step. Each mouse event records the pointer and the value.
 * valueForDrag adds the horizontal step since the last event, times a speed chosen from the
 * vertical distance to the press point.
 */
#include "ScrubbingSlider.h"

#include <cmath>

#include <QMouseEvent>

namespace platform {

ScrubbingSlider::ScrubbingSlider(QWidget* parent)
    : Slider(parent)
{
}

void ScrubbingSlider::setScrubbingSpeeds(const QList<float>& speeds, const QList<float>& changePositions)
{
    // Empty or mismatched lists are ignored, so m_speeds keeps a first element for the lookups
    // below.
    if (speeds.isEmpty() || speeds.size() != changePositions.size())
        return;
    m_speeds = speeds;
    m_positions = changePositions;
    m_speed = m_speeds.first();
}

float ScrubbingSlider::speedForDistance(double distance) const
{
    // The last change position at or below the distance wins; with the defaults, a distance of 120
    // gives 0.25.
    float speed = m_speeds.first();
    for (int i = 0; i < m_positions.size(); ++i) {
        if (m_positions.at(i) <= distance)
            speed = m_speeds.at(i);
    }
    return speed;
}

void ScrubbingSlider::mousePressEvent(QMouseEvent* event)
{
    m_speed = m_speeds.first();
    m_startY = event->position().y();
    // The base class handles the event before the point and value are stored, so a drag step is
    // measured from the previous event.
    Slider::mousePressEvent(event);
    m_lastPoint = event->position();
    m_lastValue = value();
}

void ScrubbingSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (isTracking())
        m_speed = speedForDistance(std::abs(event->position().y() - m_startY));
    Slider::mouseMoveEvent(event);
    m_lastPoint = event->position();
    m_lastValue = value();
}

float ScrubbingSlider::valueForDrag(const QPointF&, float, const QPointF& point) const
{
    // Each move adds its own horizontal step at the speed in force, so
    // changing the speed never makes the value jump.
    const QRect track = trackRect();
    if (track.width() <= 0)
        return value();
    // E.g. a 200-pixel track over 0–100 and a 10-pixel move give a step of 5, which adds 2.5 at
    // speed 0.5.
    const double step = (point.x() - m_lastPoint.x()) / track.width() * (maximumValue() - minimumValue());
    return float(m_lastValue + step * m_speed);
}

} // namespace platform
