#pragma once

#include <QPointer>
#include <QToolButton>

#include "BarButtonItem.h"

namespace platform {

// The button that shows a BarButtonItem in a bar; clicking triggers the item.
class BarButton : public QToolButton
{
    Q_OBJECT
public:
    explicit BarButton(BarButtonItem* item, QWidget* parent = nullptr);

    BarButtonItem* item() const { return m_item; }
    void setTextColor(const QColor& color);

    // The widget for an item: its custom view, or a new BarButton.
    static QWidget* widgetFor(BarButtonItem* item, QWidget* parent);

private:
    void update();

    QPointer<BarButtonItem> m_item;
};

} // namespace platform
