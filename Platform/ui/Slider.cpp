/*
 * Keeps a float value clamped to a [minimum, maximum] range and maps it linearly onto a horizontal
 * track that sits between optional end images. A press jumps the value to the pointer's x through
 * valueAtX(), and moves go through the overridable valueForDrag(). Only these user changes emit
 * valueChanged; setValue() and setRange() change the value silently. paintEvent() finds the
 * thumb's x from the same track rectangle, so drawing and pointer mapping agree.
 */
#include "Slider.h"

#include <algorithm>

#include <QMouseEvent>
#include <QPainter>

namespace platform {

namespace {
// Diameter of the drawn thumb, and so the slider's minimum height.
const int kThumbSize = 20;
}

Slider::Slider(QWidget* parent)
    : QWidget(parent)
{
    setMinimumHeight(kThumbSize);
}

void Slider::setValue(float value)
{
    // An unchanged value after clamping skips the repaint.
    value = std::clamp(value, m_minimum, m_maximum);
    if (value == m_value)
        return;
    m_value = value;
    update();
}

void Slider::setRange(float minimum, float maximum)
{
    m_minimum = minimum;
    // A maximum below the minimum is raised to it, collapsing the range to a single value.
    m_maximum = std::max(minimum, maximum);
    m_value = std::clamp(m_value, m_minimum, m_maximum);
    update();
}

QRect Slider::trackRectForBounds(const QRect& bounds) const
{
    // Each end image takes its width plus a 4 px gap from the track.
    const int left = m_minImage.isNull() ? 0 : m_minImage.width() + 4;
    const int right = m_maxImage.isNull() ? 0 : m_maxImage.width() + 4;
    // Example: bounds 200 wide with a 16 px minimum image and no maximum image give a track from x
    // 20, 180 wide and 4 px tall, centred vertically.
    return QRect(bounds.left() + left, bounds.center().y() - 2, bounds.width() - left - right, 4);
}

QRect Slider::trackRect() const
{
    return trackRectForBounds(rect());
}

float Slider::valueAtX(double x) const
{
    const QRect track = trackRect();
    // A track with no width cannot map x, so the value stays as it is.
    if (track.width() <= 0)
        return m_value;
    // Example: track left 20, width 180, x 110 gives fraction 0.5, which is 0.5 in the default
    // 0..1 range; points outside the track clamp to the ends.
    const double fraction = std::clamp((x - track.left()) / track.width(), 0.0, 1.0);
    return float(m_minimum + fraction * (m_maximum - m_minimum));
}

// The default ignores where the hold began and maps the pointer's x directly; the start and start
// value are there for subclasses.
float Slider::valueForDrag(const QPointF&, float, const QPointF& point) const
{
    return valueAtX(point.x());
}

void Slider::changeByUser(float value)
{
    value = std::clamp(value, m_minimum, m_maximum);
    // An unchanged value emits nothing.
    if (value == m_value)
        return;
    m_value = value;
    update();
    emit valueChanged(value);
}

void Slider::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !isEnabled())
        return QWidget::mousePressEvent(event);
    m_pressed = true;
    m_pressPoint = event->position();
    emit touchDown();
    // A press alone can emit valueChanged, because the value jumps to the pointer.
    changeByUser(valueAtX(event->position().x()));
    // The start value is taken after the jump, so valueForDrag() sees the value under the press
    // point.
    m_pressValue = m_value;
    update();
}

void Slider::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return QWidget::mouseMoveEvent(event);
    changeByUser(valueForDrag(m_pressPoint, m_pressValue, event->position()));
    emit dragged();
}

void Slider::mouseReleaseEvent(QMouseEvent* event)
{
    if (!m_pressed)
        return QWidget::mouseReleaseEvent(event);
    m_pressed = false;
    update();
    emit touchUp();
}

void Slider::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRect track = trackRect();
    if (!m_minImage.isNull())
        painter.drawPixmap(0, track.center().y() + 1 - m_minImage.height() / 2, m_minImage);
    if (!m_maxImage.isNull())
        painter.drawPixmap(
            width() - m_maxImage.width(), track.center().y() + 1 - m_maxImage.height() / 2, m_maxImage);
    const double span = m_maximum - m_minimum;
    // Example: range 0..1, value 0.25, track left 20 and width 180 put the thumb at x 65; an empty
    // range puts it at the track's left edge.
    const int thumbX = track.left() + int(span > 0 ? (m_value - m_minimum) / span * track.width() : 0);
    const QRect filled(track.left(), track.top(), thumbX - track.left(), track.height());
    // QRect::right() is inclusive, hence the +1 to reach the track's last pixel.
    const QRect rest(thumbX, track.top(), track.right() - thumbX + 1, track.height());
    if (m_minTrack.isNull())
        painter.fillRect(filled, QColor(0xff, 0x88, 0x00));
    else
        painter.drawPixmap(filled, m_minTrack);
    if (m_maxTrack.isNull())
        painter.fillRect(rest, QColor(0x55, 0x55, 0x55));
    else
        painter.drawPixmap(rest, m_maxTrack);
    // The highlighted thumb is used only while pressed and only if one was set.
    const QPixmap& thumb = (m_pressed && !m_thumbHighlighted.isNull()) ? m_thumbHighlighted : m_thumb;
    // The thumb sits on the track's middle line.
    const QRect thumbRect(
        thumbX - kThumbSize / 2, track.center().y() - kThumbSize / 2 + 1, kThumbSize, kThumbSize);
    if (thumb.isNull()) {
        painter.setBrush(Qt::white);
        painter.setPen(Qt::NoPen);
        painter.drawEllipse(thumbRect);
    } else {
        painter.drawPixmap(thumbRect, thumb);
    }
}

} // namespace platform
