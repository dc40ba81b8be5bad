#include "Switch.h"

#include <QPainter>
#include <QPainterPath>

#include "Theme.h"

namespace platform {

namespace {
// The size of a phone's switch.
constexpr int kWidth = 51;
constexpr int kHeight = 31;
constexpr int kKnobInset = 2;
// Off: a track light enough to stand out on a dark bar, and a white rim.
const QColor kOffTrack(0x8e, 0x8e, 0x93);
const QColor kOnTrack(0x34, 0xc7, 0x59);
} // namespace

Switch::Switch(QWidget* parent)
    : QCheckBox(parent)
{
    setFixedSize(kWidth, kHeight);
    setCursor(Qt::PointingHandCursor);
}

QSize Switch::sizeHint() const
{
    return {kWidth, kHeight};
}

QSize Switch::minimumSizeHint() const
{
    return sizeHint();
}

bool Switch::hitButton(const QPoint& pos) const
{
    return rect().contains(pos);
}

void Switch::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = track.height() / 2;
    QColor fill = isChecked() ? kOnTrack : kOffTrack;
    if (!isEnabled())
        fill.setAlphaF(0.5);
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(fill);
    painter.drawRoundedRect(track, radius, radius);
    const qreal knob = track.height() - 2 * kKnobInset;
    const qreal x = isChecked() ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(x, track.top() + kKnobInset, knob, knob));
    if (hasFocus()) {
        // The keyboard's place, outside the knob's colours.
        painter.setPen(QPen(Theme::current().tintColor, 2));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(track.adjusted(1, 1, -1, -1), radius - 1, radius - 1);
    }
}

} // namespace platform
