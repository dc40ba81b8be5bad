#pragma once

#include <QList>
#include <QStringList>
#include <QWidget>

class PageDots;
class QLabel;
class QScrollArea;

// A horizontal slideshow: one picture centred on each page, page dots along
// the bottom. Pages change by dragging (past half a page), the horizontal
// wheel, the Left and Right keys and clicks on the dots; the dots show the
// nearest page while the pages move.
class PagedPicturesView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kDotsHeight = 20;

    PagedPicturesView(const QStringList& pictureNames, QWidget* parent = nullptr);

    int numberOfPages() const { return int(m_pictures.size()); }
    // The nearest page to the scroll offset.
    int currentPage() const;
    void setCurrentPage(int page);
    // The picture of a page; children placed on it move with it.
    QLabel* picture(int page) const { return m_pictures.value(page); }
    PageDots* pageControl() const { return m_dots; }
    QScrollArea* scrollView() const { return m_scroll; }
    int scrollOffset() const;
    // The scroll view fills the slideshow (no frame, no scroll bars): a page is as wide as it.
    int pageWidth() const { return width(); }
    void setScrollOffset(int x);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void layoutSlideshow();
    void updateDots();

    QScrollArea* m_scroll;
    QWidget* m_content;
    QList<QLabel*> m_pictures;
    PageDots* m_dots;
    int m_layoutWidth = 0;
    int m_pressX = -1;
    int m_pressOffset = 0;
};
