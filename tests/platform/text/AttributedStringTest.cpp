/*
 * Checks how AttributedString keeps its runs, how it converts to and from QTextDocument, and an
 * RTF round trip of names outside ASCII. Most checks build a string with append, appendAttachment,
 * setAttributes or modifyAttributes, convert it, and compare the result with the original through
 * operator==. That operator looks at attachment contents rather than pointers. The long-paragraph
 * test relies on toTextDocument cutting paragraphs into bounded blocks marked with
 * continuesParagraphProperty, which fromTextDocument and plainTextOf join again.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include "text/AttributedString.h"
#include "text/RTFReader.h"
#include "text/RTFWriter.h"

#include "TextTestSupport.h"

using namespace platform;
using namespace texttest;

TEST(AttributedStringTest, RunsStayCanonicalThroughEdits)
{
    AttributedString text(QStringLiteral("abcdef"));
    const TextAttributes bold = with([](TextAttributes& a) { a.bold = true; });
    // Bolding [1,3) and then [3,4) leaves two adjacent runs with equal attributes. The checks
    // below show they merge into one run starting at 1 with length 3, between the plain runs "a"
    // and "ef".
    text.setAttributes(1, 2, bold);
    text.setAttributes(3, 1, bold);
    ASSERT_EQ(text.runs().size(), 3);
    EXPECT_EQ(text.runs()[1].start, 1);
    EXPECT_EQ(text.runs()[1].length, 3);
    // A length reaching past the end is clamped to the six characters, so the whole string becomes
    // one bold run and equals a string made bold in one go.
    text.modifyAttributes(0, 100, [](TextAttributes& a) { a.bold = true; });
    EXPECT_EQ(text, AttributedString(QStringLiteral("abcdef"), bold));
    EXPECT_EQ(text.substring(2, 2), AttributedString(QStringLiteral("cd"), bold));
    text.setAttributes(-5, 2, TextAttributes {}); // clamped, and nothing left of the string changes
    EXPECT_EQ(text, AttributedString(QStringLiteral("abcdef"), bold));

    // Attachments each keep a run of their own; equality looks at their contents.
    AttributedString a;
    a.appendAttachment(TextAttachment {QStringLiteral("x.png"), "1", QSizeF()});
    a.appendAttachment(TextAttachment {QStringLiteral("x.png"), "1", QSizeF()});
    AttributedString b = a;
    // Two identical attachments still count as two runs, unlike adjacent equal text runs, which
    // merge.
    EXPECT_EQ(a.runs().size(), 2);
    EXPECT_EQ(a, b);
    // Giving the second attachment other contents makes the strings unequal, though every other
    // attribute still matches.
    b.modifyAttributes(1, 1, [](TextAttributes& attributes) {
        attributes.attachment
            = std::make_shared<const TextAttachment>(TextAttachment {"x.png", "2", QSizeF()});
    });
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.containsAttachments());
    EXPECT_FALSE(AttributedString(QStringLiteral("plain")).containsAttachments());
}

TEST(AttributedStringTest, TextDocumentRoundTrip)
{
    const TextAttributes title = with([](TextAttributes& a) {
        a.fontFamily = QStringLiteral("DejaVu Serif");
        a.fontSize = 24;
        a.bold = a.italic = a.underline = a.strikethrough = true;
        a.foregroundColor = QColor(10, 20, 30);
        a.backgroundColor = QColor(250, 240, 0);
        a.alignment = TextAlignment::Center;
    });
    const TextAttributes right = with([](TextAttributes& a) { a.alignment = TextAlignment::Right; });
    // There are four paragraphs: the centred title, a right-aligned one holding a line separator
    // and a picture, an empty one, and a justified last one without a closing break. The line
    // separator stays inside its block, so the document has four blocks.
    AttributedString text(QStringLiteral("Title\n"), title);
    text.append(QStringLiteral("line\u2028break and picture "), right);
    text.appendAttachment(
        TextAttachment {QStringLiteral("blue.png"), pngBytes(5, 4, Qt::blue), QSizeF(50, 40)}, right);
    text.append(QStringLiteral("\n"), right);
    text.append(QStringLiteral("\n"), TextAttributes {});
    text.append(
        QStringLiteral("last"), with([](TextAttributes& a) { a.alignment = TextAlignment::Justified; }));

    QTextDocument document;
    text.toTextDocument(&document);
    EXPECT_EQ(document.blockCount(), 4);
    EXPECT_EQ(document.begin().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    // Converting back must give the same characters and the same runs, so alignment, fonts,
    // colours and the attachment all have to survive the document.
    const AttributedString back = AttributedString::fromTextDocument(document);
    EXPECT_EQ(back.string(), text.string());
    EXPECT_EQ(back, text);

    // A picture put in by the editor itself comes back as a PNG attachment.
    QTextDocument edited;
    // The image comes from a document resource rather than an attachment, so fromTextDocument has
    // to encode it itself. The check on the decoded size shows the pixels came along.
    edited.addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("pasted")),
        QImage::fromData(pngBytes(5, 4, Qt::blue)));
    QTextCursor cursor(&edited);
    cursor.insertText(QStringLiteral("x"));
    cursor.insertImage(QStringLiteral("pasted"));
    const AttributedString pasted = AttributedString::fromTextDocument(edited);
    ASSERT_EQ(pasted.attachments().size(), 1);
    EXPECT_TRUE(pasted.attachments()[0].isPNG());
    EXPECT_EQ(QImage::fromData(pasted.attachments()[0].contents).size(), QSize(5, 4));
}

TEST(AttributedStringTest, LongParagraphsAreShownAsBoundedBlocksAndRoundTrip)
{
    const int longest = AttributedString::longestShownBlock;
    const TextAttributes bold = with([](TextAttributes& a) { a.bold = true; });
    const TextAttachment picture {QStringLiteral("dot.png"), pngBytes(2, 2), QSizeF(10, 10)};
    // A paragraph without spaces, one with words, and one of several runs and
    // a picture, each between short paragraphs.
    const QString solid(3 * longest + 17, QLatin1Char('x'));
    // Each word is numbered by the current length, so no two are equal, and the loop stops once
    // the paragraph passes 2*longest+100 characters.
    QString words;
    while (words.size() < 2 * longest + 100)
        words += QStringLiteral("word%1 ").arg(words.size());
    AttributedString text(QStringLiteral("first\n") + solid + QStringLiteral("\nmiddle\n") + words + '\n');
    // The third paragraph is (longest-3)+longest+1+1 = 2*longest-1 characters over three runs, so
    // a cut has to fall inside a run or next to the picture.
    text.append(QString(longest - 3, QLatin1Char('a')), {});
    text.append(QString(longest, QLatin1Char('b')), bold);
    text.appendAttachment(picture, bold);
    text.append(QStringLiteral("c\nlast"), {});

    QTextDocument document;
    text.toTextDocument(&document);
    int continued = 0;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // length() counts the block separator, so length()-1 is the block's text, which may be at
        // most longest+1 characters.
        EXPECT_LE(block.length() - 1, longest + 1) << block.blockNumber();
        if (block.blockFormat().boolProperty(AttributedString::continuesParagraphProperty))
            ++continued;
    }
    // The solid paragraph of 3*longest+17 characters alone needs four blocks, which means three
    // continuations. The word paragraph and the mixed one each need at least one more.
    EXPECT_GE(continued, 3 + 1 + 1);
    // Words are not cut where a space is near.
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        // A block followed by a continuation of its paragraph ended at a cut, and in the word
        // paragraph that cut must fall just after a space.
        if (block.next().isValid()
            && block.next().blockFormat().boolProperty(AttributedString::continuesParagraphProperty)
            && block.text().startsWith(QLatin1String("word")))
            EXPECT_TRUE(block.text().endsWith(QLatin1Char(' '))) << block.blockNumber();
    }
    // Joining the continuation blocks back into paragraphs must give the exact text and runs.
    EXPECT_EQ(AttributedString::fromTextDocument(document), text);
    // In the ranged call the end position is one more than the ten characters read. The block
    // break inside the solid paragraph takes a document position without adding text.
    EXPECT_EQ(AttributedString::plainTextOf(document), text.string());
    // A part across the blocks of a paragraph reads as the same part of the text.
    EXPECT_EQ(AttributedString::plainTextOf(document, 6 + longest - 5, 6 + longest + 5 + 1),
        text.string().mid(6 + longest - 5, 10));

    // Filled piece by piece, cut anywhere (inside a run, a word, a long
    // paragraph, next to the picture and a break), the document holds the
    // same text in blocks as bounded.
    for (const int piece : {1, 7, 600, longest - 1, longest + 3}) {
        SCOPED_TRACE(piece);
        QTextDocument pieces;
        // The first range is converted with toTextDocument and each later one is added with
        // appendToTextDocument. The last range may reach past the end of the text.
        text.toTextDocument(&pieces, 0, piece);
        for (int start = piece; start < text.length(); start += piece)
            text.appendToTextDocument(&pieces, start, start + piece);
        // Whatever the piece size, the pieces must join into the same text and runs, including
        // pieces that end mid-word or right beside the picture.
        EXPECT_EQ(AttributedString::fromTextDocument(pieces), text);
        EXPECT_EQ(AttributedString::plainTextOf(pieces), text.string());
        for (QTextBlock block = pieces.begin(); block.isValid(); block = block.next())
            ASSERT_LE(block.length() - 1, longest + 1) << block.blockNumber();
    }
}

TEST(AttributedStringTest, NamesBeyondAsciiRoundTripThroughRTF)
{
    // A font family and an attachment file name with characters outside ASCII, spaces and braces
    // have to survive RTF escaping.
    AttributedString text(
        QStringLiteral("x"), with([](TextAttributes& a) { a.fontFamily = QStringLiteral("微软雅黑 Ünï"); }));
    text.appendAttachment(TextAttachment {QStringLiteral("Bild ä {1}.png"), "data", QSizeF(10, 10)});
    // The namer writes the attachment as a reference by file name. The loader hands back the same
    // bytes for any name asked for, so the contents match the original.
    const auto back
        = RTFReader::read(RTFWriter::write(text, [](const TextAttachment& a) { return a.fileName; }), nullptr,
            [](const QString&) { return QByteArray("data"); });
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, text);
}
