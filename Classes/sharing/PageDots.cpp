/*
 * Paints a centred row of dots, one per page, with the current page's dot in its own tint, and
 * turns a click near a dot into a pageClicked request for that page; changing the page or a tint
 * repaints.
 */
#include "PageDots.h"

#include <QMouseEvent>
#include <QPainter>

PageDots::PageDots(int numberOfPages, QWidget* parent)
    : QWidget(parent)
    , m_pages(numberOfPages)
{
    setAttribute(Qt::WA_TranslucentBackground);
    setCursor(Qt::PointingHandCursor);
}

void PageDots::setCurrentPage(int page)
{
    // With zero pages the upper bound is max(0, -1) = 0, so the page becomes 0; an unchanged page
    // skips the repaint.
    page = std::clamp(page, 0, std::max(0, m_pages - 1));
    if (page == m_current)
        return;
    m_current = page;
    update();
}

void PageDots::setPageIndicatorTintColor(const QColor& color)
{
    m_tint = color;
    update();
}

void PageDots::setCurrentPageIndicatorTintColor(const QColor& color)
{
    m_currentTint = color;
    update();
}

QPoint PageDots::dotCenter(int page) const
{
    // The row is centred on the widget: width 100 and 5 pages give first = 50 - 4*16/2 = 18, so
    // the centres are 18, 34, 50, 66 and 82.
    const int first = width() / 2 - (m_pages - 1) * kDotSpacing / 2;
    return {first + page * kDotSpacing, height() / 2};
}

void PageDots::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int page = 0; page < m_pages; ++page) {
        painter.setBrush(page == m_current ? m_currentTint : m_tint);
        painter.drawEllipse(dotCenter(page), kDotDiameter / 2, kDotDiameter / 2);
    }
}

void PageDots::mouseReleaseEvent(QMouseEvent* event)
{
    for (int page = 0; page < m_pages; ++page) {
        // Only x counts, and each dot takes half a spacing on either side, so a click farther than
        // 8 px beyond the outer dots asks for nothing; a click exactly between two dots goes to
        // the lower page, which is tested first.
        if (std::abs(event->position().toPoint().x() - dotCenter(page).x()) <= kDotSpacing / 2) {
            emit pageClicked(page);
            return;
        }
    }
}
