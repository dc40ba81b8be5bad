/*
 * Keeps each child's autoresizing mask as a dynamic property and, whenever a View's size changes,
 * moves and resizes its non-window children. The size change on each axis is spread over whichever
 * of margin, size and far margin the mask marks flexible. m_laidOutSize holds the size the
 * children were last placed against. Both the resize event and the child-added event compare the
 * current size with it, and layoutSubviews runs only after the children are placed.
 */
#include "View.h"

#include <QChildEvent>
#include <QPalette>
#include <QResizeEvent>

namespace platform {

namespace {
const char* const kMaskProperty = "platform_autoresizing";

// Shares `delta` among the flexible parts of one axis.
void share(int delta, int parts[3], const bool flexible[3])
{
    // Only flexible parts count, and a negative part counts as zero.
    int total = 0;
    int count = 0;
    for (int i = 0; i < 3; ++i) {
        if (flexible[i]) {
            total += qMax(0, parts[i]);
            ++count;
        }
    }
    // Nothing is flexible on this axis, so the change is dropped and the child keeps its place.
    if (count == 0)
        return;
    int given = 0;
    int last = -1;
    for (int i = 0; i < 3; ++i) {
        if (!flexible[i])
            continue;
        // The share is proportional; the qint64 keeps delta times part from overflowing. If every
        // flexible part is zero, the change is split equally. Example: delta 10 over parts
        // {10,10,10} gives 3 each.
        const int part = total > 0 ? int(qint64(delta) * qMax(0, parts[i]) / total) : delta / count;
        parts[i] += part;
        given += part;
        last = i;
    }
    // Truncation leaves a remainder, which goes to the last flexible part. In the example 9 of 10
    // is given, so that part grows by 4. last is valid because count is above zero.
    parts[last] += delta - given; // rounding remainder
}
} // namespace

void setAutoresizingMask(QWidget* widget, int mask)
{
    widget->setProperty(kMaskProperty, mask);
}

int autoresizingMask(const QWidget* widget)
{
    // An unset property reads as 0, which is AutoresizingNone.
    return widget->property(kMaskProperty).toInt();
}

View::View(QWidget* parent)
    : QWidget(parent)
    , m_laidOutSize(size())
{
}

void View::setBackgroundColor(const QColor& color)
{
    m_backgroundColor = color;
    // An invalid colour turns off background filling and leaves the palette as it was.
    setAutoFillBackground(color.isValid());
    if (color.isValid()) {
        QPalette pal = palette();
        pal.setColor(QPalette::Window, color);
        setPalette(pal);
    }
}

bool View::event(QEvent* event)
{
    // A child added after a size change that has not been delivered yet is
    // placed against the new size: bring the older children up to it first.
    if (event->type() == QEvent::ChildAdded)
        resizeChildren(static_cast<QChildEvent*>(event)->child());
    return QWidget::event(event);
}

void View::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // Children are placed first, so layoutSubviews sees them at their new geometry.
    resizeChildren(nullptr);
    layoutSubviews();
}

void View::layoutSubviews()
{
    if (m_layoutHandler)
        m_layoutHandler();
}

void View::resizeChildren(const QObject* except)
{
    const QSize now = size();
    const int dx = now.width() - m_laidOutSize.width();
    const int dy = now.height() - m_laidOutSize.height();
    const QSize before = m_laidOutSize;
    // The size is recorded before the early return, so a second call sees no change.
    m_laidOutSize = now;
    if (dx == 0 && dy == 0)
        return;
    for (QObject* object : children()) {
        if (object == except || !object->isWidgetType())
            continue;
        auto* child = static_cast<QWidget*>(object);
        if (child->isWindow())
            continue;
        const int mask = autoresizingMask(child);
        if (mask == AutoresizingNone)
            continue;
        const QRect frame = child->geometry();
        // The far margin is measured against the old size. Example: old width 100, x 10, width 50
        // gives {10,50,40}. Growing by 20 with only FlexibleWidth gives a width of 70.
        int h[3] = {frame.x(), frame.width(), before.width() - frame.x() - frame.width()};
        const bool hFlex[3]
            = {bool(mask & FlexibleLeftMargin), bool(mask & FlexibleWidth), bool(mask & FlexibleRightMargin)};
        int v[3] = {frame.y(), frame.height(), before.height() - frame.y() - frame.height()};
        const bool vFlex[3] = {
            bool(mask & FlexibleTopMargin), bool(mask & FlexibleHeight), bool(mask & FlexibleBottomMargin)};
        share(dx, h, hFlex);
        share(dy, v, vFlex);
        // Shrinking can make a size negative, so it is clamped at zero.
        child->setGeometry(h[0], v[0], qMax(0, h[1]), qMax(0, v[1]));
    }
}

} // namespace platform
