#pragma once

#include <QList>
#include <QPointF>

class QPainter;
class QTextDocument;

namespace platform {

// Cuts a text into printed pages: the text is laid out once at the page's
// text width, in points, and each page shows the lines that fit in its
// height, so that a line is never cut between two pages (only a line taller
// than a page is shown in page-high pieces). Shared by the print renderers
// of plain and rich text.
class TextPager
{
public:
    // Sets a document up for pages `width` points wide (each change lays the
    // text out again: done once the text is in, it is laid out once).
    static void prepare(QTextDocument* document, qreal width);

    // Lays `document` out (prepared here when it was not; it must outlive
    // the pager and stay unchanged).
    TextPager(QTextDocument* document, qreal width, qreal pageHeight);
    // The same for a text in parts, each a document of whole paragraphs,
    // shown one below the other (as one document holding them all would).
    TextPager(const QList<QTextDocument*>& parts, qreal width, qreal pageHeight);

    // 0 for an empty text.
    int pageCount() const { return int(m_pageStarts.size()); }
    // Where page `index` starts and how much of the text it shows, in points
    // down from the top of the text.
    qreal pageStart(int index) const;
    qreal pageLength(int index) const;

    // Draws page `index` with the top left corner of its text at `topLeft`,
    // clipped to the page's own lines.
    void drawPage(int index, QPainter& painter, const QPointF& topLeft) const;

private:
    // A paragraph of the text: its part and its block there.
    struct Paragraph
    {
        int part = 0;
        int block = 0;
    };

    void findPages();

    QList<QTextDocument*> m_parts;
    QList<qreal> m_partTops; // in points down from the top of the text
    qreal m_width;
    qreal m_pageHeight;
    QList<qreal> m_pageStarts;
    QList<qreal> m_pageEnds;
    QList<Paragraph> m_pageFirstParagraphs; // the paragraph holding each page's first line
};

} // namespace platform
