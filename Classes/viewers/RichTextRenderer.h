#pragma once

#include <memory>

#include <QSizeF>

#include "ui/PrintPageRenderer.h"

class QTextDocument;
class TextDocument;

namespace platform {
class TextPager;
}

// Prints the rich text of a text document: 10 points stay free at each side
// of the printable area, the text is wrapped to the width between them and
// cut into pages between lines (TextPager).
class RichTextRenderer : public platform::PrintPageRenderer
{
public:
    RichTextRenderer();
    ~RichTextRenderer() override;

    std::shared_ptr<TextDocument> document() const { return m_document; }
    void setDocument(std::shared_ptr<TextDocument> document);

    // Of the printable rectangle set last; 0 for an empty text.
    int numberOfPages() override;
    void drawPageAtIndex(int index, QPainter& painter, const QRectF& printableRect) override;

private:
    // Lays the text out for a printable size (once per size).
    platform::TextPager* pagerFor(const QSizeF& printableSize);

    std::shared_ptr<TextDocument> m_document;
    std::unique_ptr<QTextDocument> m_text;
    std::unique_ptr<platform::TextPager> m_pager;
    QSizeF m_laidOutSize;
};
