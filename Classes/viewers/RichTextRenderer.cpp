#include "RichTextRenderer.h"

#include <QFont>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include "core/TextDocument.h"
#include "ui/TextPager.h"

namespace {
// Points kept free at each edge of the printable area.
constexpr qreal kMargin = 10;
// The size of text that names none, as rich text files take it.
constexpr qreal kDefaultPointSize = 12;
} // namespace

RichTextRenderer::RichTextRenderer() = default;

RichTextRenderer::~RichTextRenderer() = default;

void RichTextRenderer::setDocument(std::shared_ptr<TextDocument> document)
{
    m_document = std::move(document);
    m_pager.reset();
    m_text.reset();
}

int RichTextRenderer::numberOfPages()
{
    platform::TextPager* pager = pagerFor(printableRect().size());
    return pager ? pager->pageCount() : 0;
}

void RichTextRenderer::drawPageAtIndex(int index, QPainter& painter, const QRectF& printableRect)
{
    if (platform::TextPager* pager = pagerFor(printableRect.size()))
        pager->drawPage(index, painter, printableRect.topLeft() + QPointF(kMargin, kMargin));
}

platform::TextPager* RichTextRenderer::pagerFor(const QSizeF& printableSize)
{
    if (m_pager && m_laidOutSize == printableSize)
        return m_pager.get();
    m_pager.reset();
    if (!m_document || printableSize.width() <= 2 * kMargin || printableSize.height() <= 2 * kMargin)
        return nullptr;
    const qreal width = printableSize.width() - 2 * kMargin;
    if (!m_text) {
        m_text = std::make_unique<QTextDocument>();
        QFont font = m_text->defaultFont();
        font.setPointSizeF(kDefaultPointSize);
        m_text->setDefaultFont(font);
        m_document->attributedText().value_or(platform::AttributedString()).toTextDocument(m_text.get());
        // Every line gets drawn: the layouts keep their shaped glyphs for it
        // instead of shaping each line again (set before the first layout).
        for (QTextBlock block = m_text->begin(); block.isValid(); block = block.next())
            block.layout()->setCacheEnabled(true);
        platform::TextPager::prepare(m_text.get(), width);
    }
    m_pager
        = std::make_unique<platform::TextPager>(m_text.get(), width, printableSize.height() - 2 * kMargin);
    m_laidOutSize = printableSize;
    return m_pager.get();
}
