#pragma once

#include <functional>

#include <QAbstractScrollArea>
#include <QMarginsF>
#include <QPointF>
#include <QSizeF>
#include <QTimer>

namespace platform {

// A scrolling area measured in points: its content has a size, the visible
// part starts at the content offset, and insets add room around the content.
// The owner places its own children in viewport() at their content position
// minus the offset, so no child needs to be as large as the content.
class ScrollView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    explicit ScrollView(QWidget* parent = nullptr);

    QSizeF contentSize() const { return m_contentSize; }
    void setContentSize(const QSizeF& size);
    QMarginsF contentInset() const { return m_contentInset; }
    void setContentInset(const QMarginsF& insets);
    // The content point shown at the viewport's top left corner; kept
    // between the insets' bounds.
    QPointF contentOffset() const { return m_contentOffset; }
    void setContentOffset(const QPointF& offset);
    // The largest offset for the current content and viewport sizes.
    QPointF maximumContentOffset() const;
    // Whether the user scrolls it (wheel, scroll bars, keys); the owner may
    // still move it.
    void setScrollEnabled(bool enabled);

    // Called after every change of the offset.
    void setDidScrollHandler(std::function<void()> handler) { m_didScroll = std::move(handler); }
    // Called when the user stops: a scroll bar released, or 100 ms after the
    // last wheel event.
    void setDidEndScrollingHandler(std::function<void()> handler) { m_didEndScrolling = std::move(handler); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateScrollBars();
    void endScrolling();

    QSizeF m_contentSize;
    QMarginsF m_contentInset;
    QPointF m_contentOffset;
    bool m_scrollEnabled = true;
    bool m_syncingBars = false;
    QTimer m_wheelEnd;
    std::function<void()> m_didScroll;
    std::function<void()> m_didEndScrolling;
};

} // namespace platform
