#pragma once

#include <memory>

#include <QSizeF>

#include "PrintPageRenderer.h"

class QTextDocument;

namespace platform {

class TextPager;

// Prints a text: 10 points stay free at each side of the printable area, the
// text is wrapped to the width between them and cut into pages between its
// lines (TextPager). Subclasses say what the text is.
class TextPageRenderer : public PrintPageRenderer
{
public:
    // Points kept free at each edge of the printable area.
    static constexpr qreal kMargin = 10;

    TextPageRenderer();
    ~TextPageRenderer() override;

    // Of the printable rectangle set last; 0 for an empty text.
    int numberOfPages() override;
    void drawPageAtIndex(int index, QPainter& painter, const QRectF& printableRect) override;

protected:
    // Puts the text to print into `text`, an empty document; false when
    // there is nothing to print.
    virtual bool fillText(QTextDocument& text) = 0;
    // Drops the laid-out text: the next call fills it again.
    void textChanged();

private:
    // Lays the text out for a printable size (once per size).
    TextPager* pagerFor(const QSizeF& printableSize);

    std::unique_ptr<QTextDocument> m_text;
    bool m_filled = false;
    std::unique_ptr<TextPager> m_pager;
    QSizeF m_laidOutSize;
};

} // namespace platform
