#include "TextPageRenderer.h"

#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "TextPager.h"

namespace platform {

TextPageRenderer::TextPageRenderer() = default;

TextPageRenderer::~TextPageRenderer() = default;

int TextPageRenderer::numberOfPages()
{
    TextPager* pager = pagerFor(printableRect().size());
    return pager ? pager->pageCount() : 0;
}

void TextPageRenderer::drawPageAtIndex(int index, QPainter& painter, const QRectF& printableRect)
{
    if (TextPager* pager = pagerFor(printableRect.size()))
        pager->drawPage(index, painter, printableRect.topLeft() + QPointF(kMargin, kMargin));
}

void TextPageRenderer::textChanged()
{
    m_pager.reset();
    m_text.reset();
    m_filled = false;
}

TextPager* TextPageRenderer::pagerFor(const QSizeF& printableSize)
{
    if (m_pager && m_laidOutSize == printableSize)
        return m_pager.get();
    m_pager.reset();
    if (printableSize.width() <= 2 * kMargin || printableSize.height() <= 2 * kMargin)
        return nullptr;
    const qreal width = printableSize.width() - 2 * kMargin;
    if (!m_text) {
        m_text = std::make_unique<QTextDocument>();
        // Filled before the page is set up: the whole text is then laid out
        // once, by the pager (set up first, each insertion lays out again).
        m_filled = fillText(*m_text);
        // Every line gets drawn: the layouts keep their shaped glyphs for it
        // instead of shaping each line again.
        for (QTextBlock block = m_text->begin(); m_filled && block.isValid(); block = block.next())
            block.layout()->setCacheEnabled(true);
    }
    if (!m_filled)
        return nullptr;
    m_pager = std::make_unique<TextPager>(m_text.get(), width, printableSize.height() - 2 * kMargin);
    m_laidOutSize = printableSize;
    return m_pager.get();
}

} // namespace platform
