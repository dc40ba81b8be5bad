#pragma once

#include <QColor>
#include <QWidget>

// A row of page dots; a click on a dot asks for that page.
class PageDots : public QWidget
{
    Q_OBJECT

public:
    explicit PageDots(int numberOfPages, QWidget* parent = nullptr);

    int numberOfPages() const { return m_pages; }
    int currentPage() const { return m_current; }
    void setCurrentPage(int page);
    void setPageIndicatorTintColor(const QColor& color);
    void setCurrentPageIndicatorTintColor(const QColor& color);
    // The centre of a dot, in this widget's coordinates.
    QPoint dotCenter(int page) const;

signals:
    void pageClicked(int page);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    static constexpr int kDotSpacing = 16;
    static constexpr int kDotDiameter = 7;
    int m_pages;
    int m_current = 0;
    QColor m_tint = Qt::gray;
    QColor m_currentTint = Qt::white;
};
