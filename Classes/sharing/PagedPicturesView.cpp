/*
 * Lays the pictures side by side on a content widget inside a scroll area with no scroll bars, one
 * widget-wide page per picture, and moves between pages by setting the horizontal scroll offset.
 * An event filter on the viewport turns drags and wheel turns into offsets, and snaps to the
 * nearest page on release. Every change of the scroll bar's value updates the dots, and a click on
 * a dot sets the page. Each resize lays the pages out again at the new width and keeps the page
 * that was showing.
 */
#include "PagedPicturesView.h"

#include <cmath>

#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>

#include "PageDots.h"
#include "ui/Image.h"

PagedPicturesView::PagedPicturesView(const QStringList& pictureNames, QWidget* parent)
    : QWidget(parent)
    , m_scroll(new QScrollArea(this))
    , m_content(new QWidget)
    , m_dots(new PageDots(int(pictureNames.size()), this))
{
    setFocusPolicy(Qt::StrongFocus);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setWidget(m_content);
    // Mouse and wheel events on the viewport go to eventFilter first, so the scroll area never
    // pans by itself.
    m_scroll->viewport()->installEventFilter(this);
    // Focus stays on this view, so the arrow keys reach keyPressEvent.
    m_scroll->setFocusPolicy(Qt::NoFocus);
    m_content->setAutoFillBackground(false);
    for (const QString& name : pictureNames) {
        auto* picture = new QLabel(m_content);
        picture->setPixmap(platform::Image::named(name)); // a missing picture leaves its page empty
        picture->setScaledContents(true);
        m_pictures.append(picture);
    }
    // Drags, snaps and layouts all pass through the scroll bar, so the dots follow each of them.
    connect(m_scroll->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this] { updateDots(); });
    connect(m_dots, &PageDots::pageClicked, this, &PagedPicturesView::setCurrentPage);
}

int PagedPicturesView::scrollOffset() const
{
    return m_scroll->horizontalScrollBar()->value();
}

void PagedPicturesView::setScrollOffset(int x)
{
    m_scroll->horizontalScrollBar()->setValue(x);
}

int PagedPicturesView::currentPage() const
{
    // max(1, …) avoids a division by zero before the widget has a width. Rounding picks the
    // nearest page: at width 400, offset 250 gives floor(0.625 + 0.5) = page 1, and offset 150
    // gives page 0.
    const int width = std::max(1, pageWidth());
    return std::clamp(
        int(std::floor(double(scrollOffset()) / width + 0.5)), 0, std::max(0, numberOfPages() - 1));
}

void PagedPicturesView::setCurrentPage(int page)
{
    // With no pictures the page is 0 and the offset 0.
    page = std::clamp(page, 0, std::max(0, numberOfPages() - 1));
    setScrollOffset(page * pageWidth());
}

void PagedPicturesView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutSlideshow();
}

void PagedPicturesView::layoutSlideshow()
{
    // The page showing before the new layout, measured in the old page width.
    const int page = m_layoutWidth > 0
        ? std::clamp(int(std::floor(double(scrollOffset()) / m_layoutWidth + 0.5)), 0,
            std::max(0, numberOfPages() - 1))
        : 0;
    m_scroll->setGeometry(rect());
    const int width = this->width();
    // This is stored only after the page above was measured with the old width: at an old width of
    // 400 and offset 800 that is page 2, which a new width of 500 restores as offset 1000.
    m_layoutWidth = width;
    const int height = std::max(0, this->height());
    // For example, three pages at width 400 make the content 1200 wide.
    m_content->resize(width * numberOfPages(), height);
    for (int k = 0; k < numberOfPages(); ++k) {
        QLabel* picture = m_pictures[k];
        // In points, whatever the screen's pixels a point; shrunk to the page
        // when it is smaller, so a page shows its picture whole and no other.
        QSize size = picture->pixmap().deviceIndependentSize().toSize();
        // Pictures are only shrunk, never enlarged: 800×600 on a 400×400 page becomes 400×300.
        if (size.width() > width || size.height() > height)
            size.scale(QSize(width, height), Qt::KeepAspectRatio);
        picture->resize(size);
        // Centred within page k, whose left edge is k*width.
        picture->move(k * width + width / 2 - size.width() / 2, height / 2 - size.height() / 2);
    }
    // The dots lie over the bottom kDotsHeight of the pages, and raise keeps them above the scroll
    // area.
    m_dots->setGeometry(0, this->height() - kDotsHeight, this->width(), kDotsHeight);
    m_dots->raise();
    setScrollOffset(page * width);
    updateDots();
}

void PagedPicturesView::updateDots()
{
    m_dots->setCurrentPage(currentPage());
}

void PagedPicturesView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Left)
        setCurrentPage(currentPage() - 1);
    else if (event->key() == Qt::Key_Right)
        setCurrentPage(currentPage() + 1);
    else
        QWidget::keyPressEvent(event);
}

bool PagedPicturesView::eventFilter(QObject* watched, QEvent* event)
{
    // Only the viewport is handled here, and everything else keeps its default handling.
    if (watched != m_scroll->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        // m_pressX >= 0 marks a drag in progress. Returning true keeps the press from the scroll
        // area.
        m_pressX = static_cast<QMouseEvent*>(event)->position().toPoint().x();
        m_pressOffset = scrollOffset();
        setFocus();
        return true;
    case QEvent::MouseMove:
        // The content follows the pointer: from offset 400, moving 50 px left gives offset 450.
        if (m_pressX >= 0)
            setScrollOffset(
                m_pressOffset + m_pressX - static_cast<QMouseEvent*>(event)->position().toPoint().x());
        return true;
    case QEvent::MouseButtonRelease:
        // Past half a page the next one comes in; otherwise it goes back.
        m_pressX = -1;
        // Rounding decides where it settles: at width 400, a drag from 0 to 220 settles on page 1,
        // and one to 180 returns to page 0.
        setCurrentPage(currentPage());
        return true;
    case QEvent::Wheel: {
        const int dx = static_cast<QWheelEvent*>(event)->angleDelta().x();
        // A purely vertical turn is not consumed, so it gets the default handling.
        if (dx == 0)
            return false;
        // Each event moves exactly one page, whatever the size of its delta: a negative x goes
        // forward and a positive x goes back.
        setCurrentPage(currentPage() + (dx < 0 ? 1 : -1));
        return true;
    }
    default:
        return false;
    }
}
