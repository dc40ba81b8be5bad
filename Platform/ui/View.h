#pragma once

#include <functional>

#include <QColor>
#include <QWidget>

namespace platform {

// How a child keeps its place when its parent View changes size.
enum Autoresizing {
    AutoresizingNone = 0,
    FlexibleLeftMargin = 1 << 0,
    FlexibleWidth = 1 << 1,
    FlexibleRightMargin = 1 << 2,
    FlexibleTopMargin = 1 << 3,
    FlexibleHeight = 1 << 4,
    FlexibleBottomMargin = 1 << 5,
    FlexibleSize = FlexibleWidth | FlexibleHeight,
    FlexibleMargins = FlexibleLeftMargin | FlexibleRightMargin | FlexibleTopMargin | FlexibleBottomMargin,
};

void setAutoresizingMask(QWidget* widget, int mask);
int autoresizingMask(const QWidget* widget);

// A plain view whose children follow its size by their autoresizing masks
// (the change is shared among the flexible parts in proportion to their
// sizes), then layoutSubviews() runs.
class View : public QWidget
{
    Q_OBJECT
public:
    explicit View(QWidget* parent = nullptr);

    void setBackgroundColor(const QColor& color); // invalid: transparent
    QColor backgroundColor() const { return m_backgroundColor; }
    // Lays out the view's own parts after each size change (for owners that
    // do not subclass the view).
    void setLayoutHandler(std::function<void()> handler) { m_layoutHandler = std::move(handler); }

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    virtual void layoutSubviews();

private:
    void resizeChildren(const QObject* except);

    QSize m_laidOutSize;
    QColor m_backgroundColor;
    std::function<void()> m_layoutHandler;
};

} // namespace platform
