/*
 * Builds a segmented control from checkable tool buttons in a tight horizontal layout. Parallel
 * lists hold the buttons and their tints, indexed by segment. Every change of selection or tint
 * goes through refresh(), which resets each button's checked state and palette.
 */
#include "SegmentedControl.h"

#include <QHBoxLayout>
#include <QToolButton>

namespace platform {

SegmentedControl::SegmentedControl(QWidget* parent)
    : QWidget(parent)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(1);
}

void SegmentedControl::insertSegmentWithTitle(const QString& title, int index, bool)
{
    auto* button = new QToolButton(this);
    button->setText(title);
    insertButton(button, index);
}

void SegmentedControl::insertSegmentWithImage(const QIcon& image, int index, bool)
{
    auto* button = new QToolButton(this);
    button->setIcon(image);
    insertButton(button, index);
}

void SegmentedControl::insertButton(QToolButton* button, int index)
{
    // Out-of-range indices are clamped, so index 7 with three segments appends at 3.
    index = qBound(0, index, numberOfSegments());
    button->setCheckable(true);
    button->setAutoRaise(false);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // The index is looked up at click time because later insertions shift positions.
    connect(button, &QToolButton::clicked, this,
        [this, button] { clickSegment(int(m_segments.indexOf(button))); });
    m_segments.insert(index, button);
    m_tints.insert(index, QColor());
    m_layout->insertWidget(index, button);
    // Keeps the same button selected when a segment is inserted before it.
    if (m_selected >= index)
        ++m_selected;
    refresh();
}

void SegmentedControl::removeAllSegments()
{
    qDeleteAll(m_segments);
    m_segments.clear();
    m_tints.clear();
    m_selected = -1;
}

void SegmentedControl::setSelectedSegmentIndex(int index)
{
    m_selected = (index >= 0 && index < numberOfSegments()) ? index : -1;
    refresh();
}

QColor SegmentedControl::tintColorForSegment(int index) const
{
    // An out-of-range index gives an invalid QColor.
    return m_tints.value(index);
}

void SegmentedControl::setTintColorForSegment(int index, const QColor& color)
{
    if (index < 0 || index >= numberOfSegments())
        return;
    m_tints[index] = color;
    refresh();
}

void SegmentedControl::clickSegment(int index)
{
    if (index < 0 || index >= numberOfSegments())
        return;
    m_selected = index;
    refresh();
    emit valueChanged();
    // A momentary control shows the selection and reports it during valueChanged, then clears it.
    if (m_momentary) {
        m_selected = -1;
        refresh();
    }
}

void SegmentedControl::refresh()
{
    for (int i = 0; i < numberOfSegments(); ++i) {
        QToolButton* button = m_segments.at(i);
        button->setChecked(i == m_selected);
        const QColor tint = m_tints.at(i);
        // Each button starts from the control's palette, so an invalid tint gives it the default
        // look.
        QPalette pal = palette();
        if (tint.isValid()) {
            pal.setColor(QPalette::Button, tint);
            pal.setColor(QPalette::Highlight, tint);
        }
        button->setPalette(pal);
    }
}

} // namespace platform
