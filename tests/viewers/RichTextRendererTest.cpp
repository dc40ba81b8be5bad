// Cutting rich text into printed pages.
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextLayout>

#include <gtest/gtest.h>

#include "core/TextDocument.h"
#include "ui/TextPager.h"
#include "viewers/RichTextRenderer.h"

namespace {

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
    EXPECT_EQ(pagesOf(platform::AttributedString(), a4), 0);
    EXPECT_EQ(pagesOf(platform::AttributedString(QStringLiteral("One line.")), a4), 1);
    // One long paragraph: on one line unwrapped, but pages long at the page's width.
    const QString paragraph = QStringLiteral("word ").repeated(20000);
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
                EXPECT_LE(pager.pageLength(page), pageHeight);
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

} // namespace
