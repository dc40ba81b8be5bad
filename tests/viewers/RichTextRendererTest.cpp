// Cutting rich text into printed pages.
#include <QAbstractTextDocumentLayout>
#include <QImage>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include "TextTestSupport.h"
#include "core/TextDocument.h"
#include "ui/TextPager.h"
#include "viewers/RichTextRenderer.h"

namespace {

// Paragraphs of mixed sizes, faces and alignments, some empty, a picture
// now and then, and breaks in a size of their own: about `length` characters.
platform::AttributedString mixedText(int length)
{
    // One 30 by 40 picture, shared by every paragraph whose index p gives p % 13 == 6 (p = 6, 19,
    // 32, …).
    const platform::TextAttachment attachment {
        QStringLiteral("p.png"), texttest::pngBytes(30, 40, Qt::darkCyan), QSizeF(30, 40)};
    static const platform::TextAlignment alignments[] = {platform::TextAlignment::Natural,
        platform::TextAlignment::Center, platform::TextAlignment::Right, platform::TextAlignment::Justified};
    platform::AttributedString text;
    // Whole paragraphs are added until the length is reached, so the result can overrun `length`
    // by up to one paragraph.
    for (int p = 0; text.length() < length; ++p) {
        platform::TextAttributes attributes;
        attributes.alignment = alignments[p % 4];
        // `%` binds before `*`, so sizes cycle 9, 12, 15, 18, 21; for example, p = 4 gives 9 + 4 *
        // 3 = 21.
        attributes.fontSize = 9 + p % 5 * 3;
        // Paragraphs with p = 4, 13, 22, … hold no words, only their break.
        if (p % 9 != 4) {
            // From 1 to 67 words: p = 0 gives one word, and p = 22 gives 67.
            for (int w = 0; w < p % 23 * 3 + 1; ++w) {
                platform::TextAttributes word = attributes;
                word.bold = (p + w) % 7 == 0;
                word.italic = (p + w) % 5 == 0;
                word.fontFamily = w % 11 == 3 ? QStringLiteral("DejaVu Serif") : QString();
                text.append(QStringLiteral("word%1 ").arg(w), word);
            }
            if (p % 13 == 6)
                text.appendAttachment(attachment, attributes);
        }
        platform::TextAttributes lineBreak = attributes;
        // Every third paragraph ends in a 30-point break; the others set the break's size to 0.
        lineBreak.fontSize = p % 3 == 0 ? 30 : 0;
        text.append(QStringLiteral("\n"), lineBreak);
    }
    return text;
}

// Each page is drawn at the origin of a white image of the page's size, so two pagers' output can
// be compared pixel for pixel.
QList<QImage> drawnPages(const platform::TextPager& pager, const QSizeF& size)
{
    QList<QImage> pages;
    for (int page = 0; page < pager.pageCount(); ++page) {
        QImage image(size.toSize(), QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        pager.drawPage(page, painter, QPointF(0, 0));
        pages.append(image);
    }
    return pages;
}

// The text goes straight into the document, and the printable rect is set before the page count is
// asked for.
int pagesOf(const platform::AttributedString& text, const QRectF& printable)
{
    auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(QStringLiteral("/nowhere/x.rtf")));
    document->setAttributedText(text);
    RichTextRenderer renderer;
    renderer.setDocument(document);
    renderer.setPrintableRect(printable);
    return renderer.numberOfPages();
}

TEST(RichTextRendererTest, CountsPagesOfTheWrappedText)
{
    const QRectF a4(18, 18, 559, 806);
    // Empty text gives no pages at all, not a single blank one.
    EXPECT_EQ(pagesOf(platform::AttributedString(), a4), 0);
    EXPECT_EQ(pagesOf(platform::AttributedString(QStringLiteral("One line.")), a4), 1);
    // One long paragraph: on one line unwrapped, but pages long at the page's width.
    const QString paragraph = QStringLiteral("word ").repeated(20000);
    // The 20000 repeats make 100000 characters in one paragraph.
    EXPECT_GT(pagesOf(platform::AttributedString(paragraph), a4), 10);
}

TEST(RichTextRendererTest, EveryLineLiesWhollyOnOnePage)
{
    QTextDocument text;
    QString content;
    for (int i = 0; i < 300; ++i)
        content += QStringLiteral("Paragraph %1 ").arg(i)
            + QStringLiteral("with several words ").repeated(i % 7 + 1) + '\n';
    platform::AttributedString(content).toTextDocument(&text);
    // Line heights do not divide 97, so each page must end before a line that would cross it.
    const qreal pageHeight = 97; // no whole number of lines
    platform::TextPager pager(&text, 300, pageHeight);
    ASSERT_GT(pager.pageCount(), 5);
    int lines = 0;
    for (QTextBlock block = text.begin(); block.isValid(); block = block.next()) {
        const qreal blockTop = text.documentLayout()->blockBoundingRect(block).top();
        for (int i = 0; i < block.layout()->lineCount(); ++i) {
            const QTextLine line = block.layout()->lineAt(i);
            const qreal top = blockTop + line.y();
            int holders = 0;
            for (int page = 0; page < pager.pageCount(); ++page) {
                // A page may come out shorter than the height it was given, but never longer.
                EXPECT_LE(pager.pageLength(page), pageHeight);
                // The 0.01 allows for rounding; a line counts for a page only if it lies wholly
                // inside it, and exactly one page must hold each line.
                if (top >= pager.pageStart(page) - 0.01
                    && top + line.height() <= pager.pageStart(page) + pager.pageLength(page) + 0.01)
                    ++holders;
            }
            EXPECT_EQ(holders, 1) << "line at " << top;
            ++lines;
        }
    }
    EXPECT_GT(lines, 300);
}

TEST(RichTextRendererTest, PartsLayOutAsTheWholeText)
{
    const platform::AttributedString text = mixedText(6000);
    QTextDocument whole;
    text.toTextDocument(&whole);
    const QSizeF page(250, 180);
    platform::TextPager wholePager(&whole, page.width(), page.height());
    ASSERT_GT(wholePager.pageCount(), 10);
    const QList<QImage> wholePages = drawnPages(wholePager, page);

    // Cut at every few paragraphs, beside empty ones too.
    QList<int> breaks;
    // Collects the position of every '\n' in the text.
    for (int at = int(text.string().indexOf('\n')); at >= 0; at = int(text.string().indexOf('\n', at + 1)))
        breaks.append(at);
    for (int stride : {5, 9, 17}) {
        std::vector<std::unique_ptr<QTextDocument>> parts;
        QList<QTextDocument*> partList;
        int start = 0;
        // With stride 5, the first part runs from 0 to breaks[5], and the next starts just past
        // that break; empty paragraphs fall at part edges too.
        for (qsizetype i = stride; i < breaks.size(); i += stride) {
            parts.push_back(std::make_unique<QTextDocument>());
            text.toTextDocument(parts.back().get(), start, breaks[i]);
            start = breaks[i] + 1;
        }
        // The last part takes whatever follows the last cut, up to the text's end.
        parts.push_back(std::make_unique<QTextDocument>());
        text.toTextDocument(parts.back().get(), start, text.length());
        for (const auto& part : parts)
            partList.append(part.get());
        platform::TextPager pager(partList, page.width(), page.height());
        // The parts must page exactly as the whole does: the same count, the same starts and
        // lengths compared as exact reals, and the same pixels.
        ASSERT_EQ(pager.pageCount(), wholePager.pageCount()) << "parts of " << stride;
        const QList<QImage> pages = drawnPages(pager, page);
        for (int i = 0; i < pager.pageCount(); ++i) {
            EXPECT_EQ(pager.pageStart(i), wholePager.pageStart(i)) << "page " << i << ", parts of " << stride;
            EXPECT_EQ(pager.pageLength(i), wholePager.pageLength(i))
                << "page " << i << ", parts of " << stride;
            EXPECT_TRUE(pages[i] == wholePages[i]) << "page " << i << ", parts of " << stride;
        }
    }
}

TEST(RichTextRendererTest, PrintsALongTextAsTheWholeLaidOutAtOnce)
{
    // Long enough to be laid out in parts, on several threads.
    const platform::AttributedString text = mixedText(200'000);
    auto document = std::make_shared<TextDocument>(QUrl::fromLocalFile(QStringLiteral("/nowhere/x.rtf")));
    document->setAttributedText(text);
    RichTextRenderer renderer;
    renderer.setDocument(document);
    const QRectF printable(18, 18, 559, 806);
    renderer.setPrintableRect(printable);

    QTextDocument whole;
    // The whole document gets a 12-point default font, so its pages can match the renderer's page
    // count and drawing.
    QFont font = whole.defaultFont();
    font.setPointSizeF(12);
    whole.setDefaultFont(font);
    text.toTextDocument(&whole);
    const qreal margin = platform::TextPageRenderer::kMargin;
    // The margin is taken off each side; the width, for example, is 559 − 2 × kMargin.
    platform::TextPager wholePager(&whole, printable.width() - 2 * margin, printable.height() - 2 * margin);
    ASSERT_EQ(renderer.numberOfPages(), wholePager.pageCount());
    ASSERT_GT(wholePager.pageCount(), 50);
    // Only every seventh page is drawn and compared: 0, 7, 14, and so on.
    for (int page = 0; page < wholePager.pageCount(); page += 7) {
        QImage drawn(printable.size().toSize(), QImage::Format_RGB32);
        drawn.fill(Qt::white);
        QImage expected = drawn;
        {
            QPainter painter(&drawn);
            // Shifts the printable rect's corner (18, 18) to the image origin, since the renderer
            // draws in page coordinates, while the expected page is drawn at (margin, margin)
            // directly.
            painter.translate(-printable.topLeft());
            renderer.drawPageAtIndex(page, painter, printable);
        }
        {
            QPainter painter(&expected);
            wholePager.drawPage(page, painter, QPointF(margin, margin));
        }
        EXPECT_TRUE(drawn == expected) << "page " << page;
    }
}

} // namespace
