#pragma once

#include <QRectF>

class QPainter;

namespace platform {

// Draws a print job page by page. The print controller sets the paper and
// printable rectangles (in points, 1/72 inch, origin at the paper's corner)
// before it asks for the page count, and draws with a painter scaled to
// points.
class PrintPageRenderer
{
public:
    virtual ~PrintPageRenderer();

    QRectF paperRect() const { return m_paperRect; }
    QRectF printableRect() const { return m_printableRect; }
    void setPaperRect(const QRectF& rect) { m_paperRect = rect; }
    void setPrintableRect(const QRectF& rect) { m_printableRect = rect; }

    virtual int numberOfPages() = 0;
    // Draws page `index` (0-based) into `printableRect`.
    virtual void drawPageAtIndex(int index, QPainter& painter, const QRectF& printableRect) = 0;

private:
    QRectF m_paperRect;
    QRectF m_printableRect;
};

} // namespace platform
