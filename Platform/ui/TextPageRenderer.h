#pragma once

#include <functional>
#include <memory>
#include <vector>

#include <QList>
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
    // Puts one part of the text into `text`, an empty document.
    using TextPart = std::function<void(QTextDocument& text)>;

    // Puts the text to print into `text`, an empty document; false when
    // there is nothing to print.
    virtual bool fillText(QTextDocument& text) = 0;
    // A long text may come in parts instead, each a run of whole paragraphs
    // that lays out as it does within the whole text. The parts are filled
    // and laid out side by side on the thread pool, so each only reads what
    // it holds. None (the default): the text comes whole, from fillText.
    virtual QList<TextPart> textParts() { return {}; }
    // Drops the laid-out text: the next call fills it again.
    void textChanged();

private:
    class LayoutThreads;

    // Lays the text out for a printable size (once per size).
    TextPager* pagerFor(const QSizeF& printableSize);

    std::unique_ptr<LayoutThreads> m_layoutThreads; // kept while the text is
    std::vector<std::unique_ptr<QTextDocument>> m_texts;
    bool m_filled = false;
    std::unique_ptr<TextPager> m_pager;
    QSizeF m_laidOutSize;
};

} // namespace platform
