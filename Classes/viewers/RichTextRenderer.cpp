#include "RichTextRenderer.h"

#include <QFont>
#include <QTextDocument>

#include "core/TextDocument.h"

namespace {
// The size of text that names none, as rich text files take it.
constexpr qreal kDefaultPointSize = 12;
} // namespace

RichTextRenderer::RichTextRenderer() = default;

RichTextRenderer::~RichTextRenderer() = default;

void RichTextRenderer::setDocument(std::shared_ptr<TextDocument> document)
{
    m_document = std::move(document);
    textChanged();
}

bool RichTextRenderer::fillText(QTextDocument& text)
{
    if (!m_document)
        return false;
    QFont font = text.defaultFont();
    font.setPointSizeF(kDefaultPointSize);
    text.setDefaultFont(font);
    m_document->attributedText().value_or(platform::AttributedString()).toTextDocument(&text);
    return true;
}
