#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

class QHBoxLayout;

namespace platform {

class BarButtonItem;

// A bar of items along the bottom of a screen: buttons, custom widgets,
// flexible spaces (which share the room left) and fixed spaces.
class Toolbar : public QWidget
{
    Q_OBJECT
public:
    static constexpr int kHeight = 44;

    explicit Toolbar(QWidget* parent = nullptr);

    void setItems(const QList<BarButtonItem*>& items, bool animated = false);
    QList<BarButtonItem*> items() const;
    QColor barTintColor() const { return m_barTintColor; }
    void setBarTintColor(const QColor& color);
    void setTintColor(const QColor& color);

    // The widget showing `item`, if it is on the bar.
    QWidget* widgetForItem(BarButtonItem* item) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void clear();

    QHBoxLayout* m_layout = nullptr;
    QList<QPointer<BarButtonItem>> m_items;
    QList<QPointer<QWidget>> m_widgets;
    QColor m_barTintColor;
    QColor m_tintColor;
};

} // namespace platform
