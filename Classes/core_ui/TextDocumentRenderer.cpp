/*
 * Passes the text of the context's document to the page renderer. Before pages are counted or
 * drawn, takeCurrentText reads the current document and calls textChanged only when the text, or
 * whether there is a text document at all, differs from what it kept. fillText then lays out the
 * kept text, or answers false when there is none.
 */
#include "TextDocumentRenderer.h"

#include <QFont>
#include <QFontDatabase>
#include <QTextDocument>
#include <QTextOption>

#include "core/Context.h"
#include "core/TextDocument.h"

namespace {
constexpr qreal kPointSize = 16;
} // namespace

TextDocumentRenderer::TextDocumentRenderer() = default;

TextDocumentRenderer::~TextDocumentRenderer() = default;

QFont TextDocumentRenderer::font()
{
    QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSizeF(kPointSize);
    return font;
}

int TextDocumentRenderer::numberOfPages()
{
    takeCurrentText();
    return TextPageRenderer::numberOfPages();
}

void TextDocumentRenderer::drawPageAtIndex(int index, QPainter& painter, const QRectF& printableRect)
{
    takeCurrentText();
    TextPageRenderer::drawPageAtIndex(index, painter, printableRect);
}

void TextDocumentRenderer::takeCurrentText()
{
    const auto document = std::dynamic_pointer_cast<TextDocument>(Context::current()->document());
    const bool hasText = document != nullptr;
    const QString text = document ? document->text() : QString();
    // hasText is kept apart from the text so that an empty text document still differs from having
    // no text document. When both are unchanged, textChanged is not called on each page drawn.
    if (hasText == m_hasText && text == m_text)
        return;
    m_hasText = hasText;
    m_text = text;
    textChanged();
}

bool TextDocumentRenderer::fillText(QTextDocument& text)
{
    // Without a text document nothing is filled in, and the page renderer is told so by the false
    // answer.
    if (!m_hasText)
        return false;
    text.setDefaultFont(font());
    // A word wider than the page is broken: nothing reaches into the margin.
    QTextOption option = text.defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    text.setDefaultTextOption(option);
    text.setPlainText(m_text);
    return true;
}
