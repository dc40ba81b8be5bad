/*
 * Builds a horizontal bar from BarButtonItems: setItems empties the bar, then gives each non-null
 * item a stretch, a fixed gap or a widget from BarButton::widgetFor. m_items and m_widgets are
 * kept index-aligned, with a null widget standing for each space, so widgetForItem finds an item's
 * widget by its index. Both lists hold guarded pointers, which read null once their object is
 * deleted. The bar paints its own background in the bar tint colour.
 */
#include "Toolbar.h"

#include <QHBoxLayout>
#include <QPainter>

#include "BarButton.h"
#include "BarButtonItem.h"
#include "Theme.h"
#include "foundation/LivePointers.h"

namespace platform {

Toolbar::Toolbar(QWidget* parent)
    : QWidget(parent)
    , m_barTintColor(Theme::current().barTintColor)
    , m_tintColor(Theme::current().barTextColor)
{
    m_layout = new QHBoxLayout(this);
    m_layout->setContentsMargins(6, 0, 6, 0);
    m_layout->setSpacing(8);
    setFixedHeight(kHeight);
}

void Toolbar::setItems(const QList<BarButtonItem*>& items, bool)
{
    clear();
    for (BarButtonItem* item : items) {
        // Null items add no entry to either list, which keeps the two lists aligned.
        if (!item)
            continue;
        m_items.append(item);
        switch (item->systemItem()) {
        case BarButtonItem::SystemItem::FlexibleSpace:
            m_layout->addStretch(1);
            // A space has no widget, but still takes a null slot so the indexes match.
            m_widgets.append(nullptr);
            break;
        case BarButtonItem::SystemItem::FixedSpace:
            m_layout->addSpacing(item->width());
            m_widgets.append(nullptr);
            break;
        default: {
            QWidget* widget = BarButton::widgetFor(item, this);
            // Only BarButton widgets take the text colour; custom views keep their own.
            if (auto* button = qobject_cast<BarButton*>(widget))
                button->setTextColor(m_tintColor);
            m_layout->addWidget(widget);
            m_widgets.append(widget);
        }
        }
    }
}

QList<BarButtonItem*> Toolbar::items() const
{
    return livePointers(m_items);
}

void Toolbar::setBarTintColor(const QColor& color)
{
    m_barTintColor = color;
    update();
}

void Toolbar::setTintColor(const QColor& color)
{
    m_tintColor = color;
    for (const auto& widget : m_widgets) {
        // Deleted widgets read null here, and qobject_cast of null gives null, so they are
        // skipped.
        if (auto* button = qobject_cast<BarButton*>(widget.data()))
            button->setTextColor(color);
    }
}

QWidget* Toolbar::widgetForItem(BarButtonItem* item) const
{
    const int index = m_items.indexOf(item);
    // An item not on the bar gives index -1 and so null.
    return index >= 0 ? m_widgets.value(index).data() : nullptr;
}

void Toolbar::clear()
{
    // Takes entries from the front until the layout is empty, removing stretches and gaps as well
    // as widgets.
    while (QLayoutItem* entry = m_layout->takeAt(0)) {
        if (QWidget* widget = entry->widget()) {
            if (qobject_cast<BarButton*>(widget)) {
                delete widget;
            } else {
                widget->hide(); // a custom view belongs to its item
                // Unparenting keeps the view alive when the bar is later deleted.
                widget->setParent(nullptr);
            }
        }
        // After takeAt the layout entry belongs to the caller.
        delete entry;
    }
    m_items.clear();
    m_widgets.clear();
}

void Toolbar::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), m_barTintColor);
}

} // namespace platform
