#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QWidget>

#include "NavigationItem.h"
#include "View.h"

class QLabel;
class QToolButton;

namespace platform {

// The bar above a navigation controller's screens: an optional prompt line,
// then the row with the back button or left items, the title and the right
// items of the top screen's NavigationItem. Added children follow the bar's
// size by their autoresizing masks.
class NavigationBar : public View
{
    Q_OBJECT
public:
    static constexpr int kRowHeight = 44;
    static constexpr int kPromptHeight = 30;

    explicit NavigationBar(QWidget* parent = nullptr);

    QColor barTintColor() const { return m_barTintColor; }
    void setBarTintColor(const QColor& color);
    void setTitleTextColor(const QColor& color);
    void setTintColor(const QColor& color); // button texts

    NavigationItem* topItem() const { return m_item; }
    // Shows `item`; a non-null `backTitle` shows a back button with that text.
    void setTopItem(NavigationItem* item, const QString& backTitle);

    int preferredHeight() const;
    // The width the row needs to show every item and the title whole, the
    // title centred.
    int wholeRowWidth() const;

    // For the screens and tests: the parts currently shown.
    QLabel* titleLabel() const { return m_titleLabel; }
    QLabel* promptLabel() const { return m_promptLabel; }
    QToolButton* backButton() const { return m_backButton; }
    QList<QWidget*> leftWidgets() const;
    QList<QWidget*> rightWidgets() const;

signals:
    void backClicked();
    void heightChanged();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void layoutRow();
    static int itemWidth(const QWidget* widget);
    void updateTitleFont();
    void clearItemWidgets();

    QPointer<NavigationItem> m_item;
    QString m_backTitle;
    QColor m_barTintColor;
    QColor m_tintColor;
    QLabel* m_promptLabel = nullptr;
    QLabel* m_titleLabel = nullptr;
    QToolButton* m_backButton = nullptr;
    QList<QPointer<QWidget>> m_left;
    QList<QPointer<QWidget>> m_right;
    QPointer<QWidget> m_titleView;
    int m_lastHeight = kRowHeight;
};

} // namespace platform
