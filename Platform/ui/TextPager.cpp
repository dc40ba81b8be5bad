#include "TextPager.h"

#include <algorithm>

#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

namespace platform {

namespace {

// Points by which a line may reach over a page's edge and still count as
// inside it (far less than any line's height).
constexpr qreal kEdgeTolerance = 0.5;

// A device of 72 dots per inch, so that the layout's units are points.
QPaintDevice* pointDevice()
{
    static QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        const int dotsPerMeter = qRound(72.0 / 0.0254);
        image.setDotsPerMeterX(dotsPerMeter);
        image.setDotsPerMeterY(dotsPerMeter);
        return image;
    }();
    return &device;
}

} // namespace

void TextPager::prepare(QTextDocument* document, qreal width)
{
    // Each change lays the whole text out again: only real changes are
    // made, and those that need no layout before the layout is asked for
    // (a text filled without one is then laid out once).
    if (!document->useDesignMetrics())
        document->setUseDesignMetrics(true);
    if (document->documentMargin() != 0)
        document->setDocumentMargin(0);
    if (document->documentLayout()->paintDevice() != pointDevice())
        document->documentLayout()->setPaintDevice(pointDevice());
    if (document->textWidth() != width)
        document->setTextWidth(width);
}

TextPager::TextPager(QTextDocument* document, qreal width, qreal pageHeight)
    : TextPager(QList<QTextDocument*> {document}, width, pageHeight)
{
}

TextPager::TextPager(const QList<QTextDocument*>& parts, qreal width, qreal pageHeight)
    : m_parts(parts)
    , m_width(qMax<qreal>(1, width))
    , m_pageHeight(qMax<qreal>(1, pageHeight))
{
    qreal top = 0;
    for (QTextDocument* part : std::as_const(m_parts)) {
        prepare(part, m_width);
        m_partTops.append(top);
        top += part->documentLayout()->documentSize().height();
    }
    findPages();
}

void TextPager::findPages()
{
    m_pageStarts.clear();
    m_pageEnds.clear();
    m_pageFirstParagraphs.clear();
    if (std::all_of(m_parts.cbegin(), m_parts.cend(), [](QTextDocument* part) { return part->isEmpty(); }))
        return;
    qreal start = 0;
    qreal end = 0; // the bottom of the last line placed
    Paragraph first; // the paragraph of the page's first line
    for (int part = 0; part < m_parts.size(); ++part) {
        QAbstractTextDocumentLayout* layout = m_parts[part]->documentLayout();
        for (QTextBlock block = m_parts[part]->begin(); block.isValid(); block = block.next()) {
            const qreal blockTop = m_partTops[part] + layout->blockBoundingRect(block).top();
            const QTextLayout* lines = block.layout();
            const int lineCount = lines ? lines->lineCount() : 0;
            for (int i = 0; i < lineCount; ++i) {
                const QTextLine line = lines->lineAt(i);
                const qreal top = blockTop + line.y();
                const qreal bottom = top + line.height();
                while (bottom - start > m_pageHeight) {
                    if (top > start && end > start) {
                        // The page ends before this line.
                        m_pageStarts.append(start);
                        m_pageEnds.append(end);
                        m_pageFirstParagraphs.append(first);
                        start = top;
                        first = {part, block.blockNumber()};
                    } else if (top > start) {
                        start = top; // nothing placed on this page yet
                        first = {part, block.blockNumber()};
                    } else {
                        // A line taller than a page: shown in page-high pieces.
                        m_pageStarts.append(start);
                        m_pageEnds.append(start + m_pageHeight);
                        m_pageFirstParagraphs.append(first);
                        start += m_pageHeight;
                        first = {part, block.blockNumber()};
                    }
                }
                end = bottom;
            }
        }
    }
    m_pageStarts.append(start);
    m_pageEnds.append(qMax(end, start));
    m_pageFirstParagraphs.append(first);
}

qreal TextPager::pageStart(int index) const
{
    return m_pageStarts.value(index);
}

qreal TextPager::pageLength(int index) const
{
    if (index < 0 || index >= m_pageStarts.size())
        return 0;
    return qMin(m_pageHeight, m_pageEnds[index] - m_pageStarts[index]);
}

void TextPager::drawPage(int index, QPainter& painter, const QPointF& topLeft) const
{
    if (index < 0 || index >= pageCount())
        return;
    const QRectF visible(0, pageStart(index), m_width, pageLength(index));
    painter.save();
    painter.translate(topLeft.x(), topLeft.y() - visible.top());
    painter.setClipRect(visible, Qt::IntersectClip);
    painter.setPen(Qt::black);
    // Line by line: only the page's own lines are drawn, so that no line of
    // the pages beside is in the output, even hidden by the clip (text
    // readers would find it there).
    const Paragraph first = m_pageFirstParagraphs[index];
    for (int part = first.part; part < m_parts.size(); ++part) {
        QAbstractTextDocumentLayout* layout = m_parts[part]->documentLayout();
        QTextBlock block
            = part == first.part ? m_parts[part]->findBlockByNumber(first.block) : m_parts[part]->begin();
        for (; block.isValid(); block = block.next()) {
            const QRectF blockRect = layout->blockBoundingRect(block).translated(0, m_partTops[part]);
            if (blockRect.top() > visible.bottom())
                break;
            const QTextLayout* lines = block.layout();
            for (int i = 0; lines && i < lines->lineCount(); ++i) {
                const QTextLine line = lines->lineAt(i);
                const qreal top = blockRect.top() + line.y();
                if (top + kEdgeTolerance >= visible.top()
                    && top + line.height() - kEdgeTolerance <= visible.bottom())
                    line.draw(&painter, blockRect.topLeft());
                else if (line.height() > m_pageHeight && top < visible.bottom()
                    && top + line.height() > visible.top())
                    line.draw(&painter, blockRect.topLeft()); // a line taller than a page, in pieces
            }
        }
        if (m_partTops.value(part + 1, visible.bottom() + 1) > visible.bottom())
            break;
    }
    painter.restore();
}

} // namespace platform
