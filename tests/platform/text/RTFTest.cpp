/*
 * Exercises RTFReader and RTFWriter in two ways. The round-trip tests cover every attribute,
 * paragraph alignment, special characters, hyperlinks and pictures. The reader-only tests cover
 * RTF from other writers, odd code pages, list markers, picture sizes, and malformed or hostile
 * input. roundTrip writes a text with an optional attachment namer, reads it back with an optional
 * loader, and prints the RTF when reading fails. A failed read must carry an error description and
 * can still hand out the text read before the fault.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "text/RTFD.h"
#include "text/RTFReader.h"
#include "text/RTFWriter.h"

#include "TextTestSupport.h"

using namespace platform;
using namespace texttest;

namespace {

// By default attachments are embedded and nothing is loaded. On failure the error and the RTF are
// printed and an empty string is returned, so the caller's comparison fails instead of value()
// throwing.
AttributedString roundTrip(const AttributedString& text, const RTFWriter::AttachmentNamer& namer = {},
    const RTFReader::AttachmentLoader& loader = {})
{
    const QByteArray rtf = RTFWriter::write(text, namer);
    Error error;
    const auto back = RTFReader::read(rtf, &error, loader);
    EXPECT_TRUE(back.has_value()) << error.description.toStdString() << "\n" << rtf.toStdString();
    return back.value_or(AttributedString());
}

} // namespace

TEST(RTFTest, EachAttributeAloneAndCombinedRoundTrips)
{
    // Each attribute is tried alone, so a loss points to one control word, and once all together
    // to catch interactions.
    const std::vector<std::pair<const char*, TextAttributes>> cases = {
        {"plain", TextAttributes {}},
        {"family", with([](TextAttributes& a) { a.fontFamily = QStringLiteral("Times New Roman"); })},
        {"size", with([](TextAttributes& a) { a.fontSize = 18.5; })},
        {"bold", with([](TextAttributes& a) { a.bold = true; })},
        {"italic", with([](TextAttributes& a) { a.italic = true; })},
        {"underline", with([](TextAttributes& a) { a.underline = true; })},
        {"strikethrough", with([](TextAttributes& a) { a.strikethrough = true; })},
        {"foreground", with([](TextAttributes& a) { a.foregroundColor = QColor(200, 10, 20); })},
        {"background", with([](TextAttributes& a) { a.backgroundColor = QColor(255, 255, 0); })},
        {"left", with([](TextAttributes& a) { a.alignment = TextAlignment::Left; })},
        {"center", with([](TextAttributes& a) { a.alignment = TextAlignment::Center; })},
        {"right", with([](TextAttributes& a) { a.alignment = TextAlignment::Right; })},
        {"justified", with([](TextAttributes& a) { a.alignment = TextAlignment::Justified; })},
        {"combined", with([](TextAttributes& a) {
             a.fontFamily = QStringLiteral("Courier");
             a.fontSize = 30;
             a.bold = a.italic = a.underline = a.strikethrough = true;
             a.foregroundColor = QColor(1, 2, 3);
             a.backgroundColor = QColor(250, 128, 0);
             a.alignment = TextAlignment::Center;
         })},
    };
    for (const auto& [name, attributes] : cases) {
        AttributedString text(QStringLiteral("Before "));
        // The styled run crosses a paragraph break, so its formatting has to survive that break.
        text.append(QStringLiteral("styled\nacross paragraphs"), attributes);
        text.append(QStringLiteral(" after\n"), TextAttributes {});
        // Alignment belongs to whole paragraphs.
        text.modifyAttributes(0, text.length(),
            [alignment = attributes.alignment](TextAttributes& a) { a.alignment = alignment; });
        EXPECT_EQ(roundTrip(text), text) << name;
    }
}

TEST(RTFTest, ParagraphsAlignedEachTheirOwnWayRoundTrip)
{
    using A = TextAlignment;
    // Each row gives the four paragraphs' alignments, with repeats next to each other and Natural
    // mixed in.
    const std::vector<std::vector<TextAlignment>> cases = {
        {A::Natural, A::Center, A::Center, A::Natural},
        {A::Right, A::Natural, A::Justified, A::Left},
        {A::Center, A::Right, A::Center, A::Right},
    };
    const TextAttributes bold = with([](TextAttributes& a) { a.bold = true; });
    for (const std::vector<TextAlignment>& alignments : cases) {
        // A style reaching over two paragraph breaks, and a last paragraph
        // without one.
        AttributedString text(QStringLiteral("First "));
        text.append(QStringLiteral("bold\nover\nthree"), bold);
        text.append(QStringLiteral(" plain\nlast"), TextAttributes {});
        // Each paragraph's range runs up to and including its break. For "First bold\n" the break
        // is at 10, so end is 11 and length 11. For the last paragraph indexOf gives -1, end
        // becomes 0, and the length runs to the end of the text.
        int start = 0;
        for (const TextAlignment alignment : alignments) {
            const int end = int(text.string().indexOf(QLatin1Char('\n'), start)) + 1;
            const int length = (end > 0 ? end : text.length()) - start;
            text.modifyAttributes(start, length, [alignment](TextAttributes& a) { a.alignment = alignment; });
            start += length;
        }
        EXPECT_EQ(roundTrip(text), text) << int(alignments[0]) << int(alignments[1]);
    }
}

TEST(RTFTest, SpecialCharactersRoundTrip)
{
    const QStringList strings = {
        QStringLiteral("braces {} and back\\slashes \\par {\\b not bold}"),
        QStringLiteral("emoji \U0001F600 and \U0001F468\u200D\U0001F469 beyond the basic plane"),
        QStringLiteral("accents é ü ß € and CJK 漢字, tab\tend"),
        QStringLiteral("line\u2028separator and\n\nempty paragraphs\n"),
        QStringLiteral("?question marks after \u00e9? stay"),
    };
    for (const QString& string : strings) {
        const AttributedString text(string);
        const AttributedString back = roundTrip(text);
        EXPECT_EQ(back.string(), string);
        EXPECT_EQ(back, text);
    }
}

TEST(RTFTest, ReadsForeignForms)
{
    struct Case
    {
        const char* rtf;
        QString text;
    };
    const std::vector<Case> cases = {
        // Code page characters, and the \uN fallback skipped by \ucN.
        {"{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'80 \\'93q\\'94}", QStringLiteral("café € “q”")},
        {"{\\rtf1\\uc2 a\\u8364\\'80\\'80b\\uc0\\u8364 c}", QStringLiteral("a€b€c")},
        {"{\\rtf1 x\\u-10179?\\u-8704?y}", QStringLiteral("x\U0001F600y")},
        // Ignorable and skipped destinations, fields show their result.
        {"{\\rtf1{\\*\\generator Writer;}{\\info{\\title T}}{\\stylesheet{\\s0 Normal;}}A"
         "{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}}",
            QStringLiteral("Alink")},
        // Binary data is skipped, never read as text.
        {"{\\rtf1 a{\\*\\blob\\bin4 {}\\x}b}", QStringLiteral("ab")},
        // Line breaks in the source are not text; escaped ones are paragraphs.
        {"{\\rtf1 one\r\ntwo\\\nthree}", QStringLiteral("onetwo\nthree")},
        // A lone surrogate becomes the replacement character.
        {"{\\rtf1 \\u-10179?z}", QStringLiteral("\uFFFDz")},
        // Other code pages: the document's, or a font's character set; a
        // double-byte character whole, its trail byte escaped or literal.
        {"{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2!}",
            QStringLiteral("\u041F\u0440\u0438\u0432\u0435\u0442!")},
        {"{\\rtf1\\ansi\\ansicpg936 \\'d6\\'d0\\'ce\\'c4}", QStringLiteral("\u4E2D\u6587")},
        {"{\\rtf1\\ansi\\ansicpg932 \\'83\\\\ \\'83@}", QStringLiteral("\u30BD \u30A1")},
        {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset204 Arial Cyr;}}\\f0 \\'e9{\\f1 \\'e9}}",
            QStringLiteral("\u00E9\u0439")},
        // A code page nobody knows reads as code page 1252.
        {"{\\rtf1\\ansi\\ansicpg99999 caf\\'e9}", QStringLiteral("caf\u00E9")},
    };
    // Each case is read with no error pointer or loader and must succeed.
    for (const Case& c : cases) {
        const auto text = RTFReader::read(c.rtf);
        ASSERT_TRUE(text.has_value()) << c.rtf;
        EXPECT_EQ(text->string(), c.text) << c.rtf;
    }
}

TEST(RTFTest, ReadsTablesAndStates)
{
    // The font table mixes entries without groups with a panose group inside a name. The colour
    // table starts with an empty entry, so \cf1 is red and \highlight2 blue, and \deff1 makes
    // Times the default font.
    const QByteArray rtf
        = "{\\rtf1\\ansi\\deff1{\\fonttbl\\f0\\fswiss Helvetica;\\f1\\froman Times{\\*\\panose 0}"
          ";}{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
          "\\pard\\qr\\f0\\fs40\\cf1\\highlight2 A{\\b\\i\\ul B}\\plain C\\par\\pard D}";
    const auto text = RTFReader::read(rtf);
    ASSERT_TRUE(text);
    ASSERT_EQ(text->string(), QStringLiteral("ABC\nD"));
    const TextAttributes a = text->attributesAt(0);
    EXPECT_EQ(a.fontFamily, QStringLiteral("Helvetica"));
    // \fs counts half points, so \fs40 is 20 points.
    EXPECT_EQ(a.fontSize, 20);
    EXPECT_EQ(a.foregroundColor, QColor(255, 0, 0));
    EXPECT_EQ(a.backgroundColor, QColor(0, 0, 255));
    EXPECT_EQ(a.alignment, TextAlignment::Right);
    const TextAttributes b = text->attributesAt(1);
    EXPECT_TRUE(b.bold && b.italic && b.underline);
    const TextAttributes c = text->attributesAt(2);
    EXPECT_EQ(c.fontFamily, QStringLiteral("Times")); // \plain returns to the default font
    EXPECT_FALSE(c.bold || c.foregroundColor.isValid());
    // Index 3 is the break, which belongs to the right-aligned first paragraph. The D after
    // \par\pard gets Natural again.
    EXPECT_EQ(text->attributesAt(3).alignment, TextAlignment::Right);
    EXPECT_EQ(text->attributesAt(4).alignment, TextAlignment::Natural);
}

// List markers as word processors write them for readers without lists:
// LibreOffice's \listtext with Symbol's bullet in the private use area,
// Word's \pntext with it as a byte of a symbol font; numbers stay.
TEST(RTFTest, ListMarkersReadAsTheirVisibleText)
{
    const std::vector<std::pair<const char*, QString>> cases = {
        {"{\\rtf1{\\listtext\\pard\\plain \\rtlch\\af8 \\ltrch \\u61623\\'3f\\tab}First\\par"
         "{\\listtext\\pard\\plain 2.\\tab}Two}",
            QStringLiteral("\u2022\tFirst\n2.\tTwo")},
        {"{\\rtf1{\\fonttbl{\\f0 Times;}{\\f1\\fcharset2 Symbol;}}{\\pntext\\f1\\'b7\\tab}Item"
         "{\\*\\pn\\pnlvlblt{\\pntxtb\\'b7}}}",
            QStringLiteral("\u2022\tItem")},
        {"{\\rtf1{\\fonttbl{\\f1\\fcharset2 Wingdings;}}{\\listtext\\f1\\'a7\\tab}Square}",
            QStringLiteral("\u25AA\tSquare")},
    };
    // Each marker must come out as the bullet or number a reader sees, followed by its tab; the
    // \pn group adds no text.
    for (const auto& [rtf, expected] : cases) {
        const auto text = RTFReader::read(rtf);
        ASSERT_TRUE(text.has_value()) << rtf;
        EXPECT_EQ(text->string(), expected) << rtf;
    }
}

// A HYPERLINK field's result is a link to its target, written back as the
// same field; other fields show their result alone.
TEST(RTFTest, HyperlinksAreKeptAndWrittenBackAsFields)
{
    // One HYPERLINK target sits in a group and is followed by a space, one uses the \l switch for
    // a place inside the document, and a PAGE field shows only its result.
    const auto text
        = RTFReader::read("{\\rtf1 See {\\field{\\*\\fldinst{HYPERLINK \"https://example.org/a?b=1\" "
                          "}}{\\fldrslt{\\ul the site}}}, "
                          "{\\field{\\*\\fldinst HYPERLINK \\\\l \"part2\"}{\\fldrslt below}} and "
                          "{\\field{\\*\\fldinst PAGE}{\\fldrslt 3}}.}");
    ASSERT_TRUE(text);
    ASSERT_EQ(text->string(), QStringLiteral("See the site, below and 3."));
    // Index 4 is the first letter of "the site" and 14 that of "below"; 0 lies before any link and
    // 24 is the PAGE result.
    EXPECT_EQ(text->attributesAt(4).link, QStringLiteral("https://example.org/a?b=1"));
    EXPECT_TRUE(text->attributesAt(4).underline);
    // A \l target is kept with a leading #.
    EXPECT_EQ(text->attributesAt(14).link, QStringLiteral("#part2"));
    EXPECT_EQ(text->attributesAt(0).link, QString());
    EXPECT_EQ(text->attributesAt(24).link, QString());

    const QByteArray written = RTFWriter::write(*text);
    // The writer puts the target in its own group, without the space the source had, and follows
    // it with the result group.
    EXPECT_TRUE(
        written.contains("{\\field{\\*\\fldinst{HYPERLINK \"https://example.org/a?b=1\"}}{\\fldrslt{"))
        << written.constData();
    const AttributedString back = roundTrip(*text);
    EXPECT_EQ(back.string(), text->string());
    EXPECT_EQ(back.attributesAt(4).link, QStringLiteral("https://example.org/a?b=1"));
    EXPECT_EQ(back.attributesAt(14).link, QStringLiteral("#part2"));
}

TEST(RTFTest, TellsOfPartsReadingCannotKeep)
{
    const std::vector<std::pair<const char*, bool>> cases = {
        {"{\\rtf1 plain\\par}", false},
        {"{\\rtf1 \\trowd\\cellx1000 A\\cell\\row}", true},
        {"{\\rtf1 text{\\footnote\\pard note}}", true},
        {"{\\rtf1{\\header\\pard top}body}", true},
        {"{\\rtf1{\\footerr\\pard bottom}body}", true},
        // Escaped backslashes and binary data are not control words.
        {"{\\rtf1 a\\\\trowd b}", false},
        {"{\\rtf1 {\\*\\blob\\bin7 \\footer}c}", false},
        {"not rtf \\trowd", false},
    };
    // holdsPartsNotKept reports tables, footnotes, headers and footers. A backslash escaped as \\,
    // bytes inside \bin, and data without an RTF header do not count.
    for (const auto& [rtf, holds] : cases)
        EXPECT_EQ(RTFReader::holdsPartsNotKept(rtf), holds) << rtf;
}

TEST(RTFTest, DataThatIsNotRTFIsPlainText)
{
    // Without an RTF header the bytes are plain text. Valid UTF-8 is decoded as UTF-8, other bytes
    // as code page 1252, and empty data reads as an empty text rather than a failure.
    EXPECT_EQ(RTFReader::read("plain {\\b text}")->string(), QStringLiteral("plain {\\b text}"));
    EXPECT_EQ(RTFReader::read("caf\xc3\xa9")->string(), QStringLiteral("café"));
    EXPECT_EQ(RTFReader::read("caf\xe9 \x80")->string(), QStringLiteral("café €"));
    EXPECT_TRUE(RTFReader::read(QByteArray())->isEmpty());
}

TEST(RTFTest, PicturesAndAttachmentGroups)
{
    TextAttachment picture;
    picture.fileName = QStringLiteral("photo.png");
    picture.contents = pngBytes(4, 3);
    picture.size = QSizeF(40, 30);
    AttributedString text(QStringLiteral("see "));
    // The picture is bold, so the attribute at index 4, the placeholder, can be checked after
    // reading.
    text.appendAttachment(picture, with([](TextAttributes& a) { a.bold = true; }));
    text.append(QStringLiteral(" here"), TextAttributes {});

    // Embedded as a picture: the contents and size come back.
    const AttributedString embedded = roundTrip(text);
    ASSERT_EQ(embedded.string(), text.string());
    ASSERT_EQ(embedded.attachments().size(), 1);
    EXPECT_EQ(embedded.attachments()[0].contents, picture.contents);
    EXPECT_EQ(embedded.attachments()[0].size, picture.size);
    EXPECT_TRUE(embedded.attributesAt(4).bold);

    // As a package reference: the name goes out, the loader brings the contents.
    QStringList asked;
    // The namer makes the writer refer to the file by name, and the loader must be asked once, for
    // that name.
    const AttributedString referenced = roundTrip(
        text, [](const TextAttachment& a) { return a.fileName; },
        [&](const QString& name) {
            asked << name;
            return picture.contents;
        });
    EXPECT_EQ(asked, QStringList {QStringLiteral("photo.png")});
    EXPECT_EQ(referenced, text);

    // A document written elsewhere: the placeholder after the group is not text.
    const auto foreign
        = RTFReader::read("{\\rtf1 x{{\\NeXTGraphic Pasted Graphic.tiff \\width2000 \\height1000\n"
                          "}\\'ac}y}");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->string(), QStringLiteral("x\uFFFCy"));
    EXPECT_EQ(foreign->attachments()[0].fileName, QStringLiteral("Pasted Graphic.tiff"));
    EXPECT_EQ(foreign->attachments()[0].size, QSizeF(100, 50));
}

TEST(RTFTest, PictureSizesAreBoundedKeepingTheirProportions)
{
    // Sizes in twips as a file names them, and the size shown in points.
    struct Case
    {
        const char* size;
        QSizeF shown;
    };
    const QByteArray hex = pngBytes(4, 3).toHex();
    // Twips divide by 20, so 800 by 600 shows as 40 by 30, and 31680 twips is 1584 points, the
    // largest side allowed. Larger sizes shrink keeping their ratio, so 99999999 by 600 gives 1584
    // wide and 1584*600/99999999 high.
    for (const Case& c : {Case {"\\picwgoal800\\pichgoal600", QSizeF(40, 30)},
             Case {"\\picwgoal31680\\pichgoal20", QSizeF(1584, 1)},
             Case {"\\picwgoal99999999\\pichgoal99999999", QSizeF(1584, 1584)},
             Case {"\\picwgoal99999999\\pichgoal600", QSizeF(1584, 1584 * 600 / 99999999.0)},
             Case {"\\picwgoal400\\pichgoal200000000", QSizeF(1584 * 400 / 200000000.0, 1584)}}) {
        SCOPED_TRACE(c.size);
        // Builds a PNG picture group from the size words and the image as hex.
        const auto text = RTFReader::read(QByteArray("{\\rtf1 {\\pict\\pngblip") + c.size + " " + hex + "}}");
        ASSERT_TRUE(text);
        ASSERT_EQ(text->attachments().size(), 1);
        EXPECT_NEAR(text->attachments()[0].size.width(), c.shown.width(), 1e-6);
        EXPECT_NEAR(text->attachments()[0].size.height(), c.shown.height(), 1e-6);
    }
    // An attachment group's size is bounded the same way.
    const auto attachment
        = RTFReader::read("{\\rtf1 x{{\\NeXTGraphic a.tiff \\width99999999 \\height20\n}\\'ac}y}");
    // An attachment group 99999999 twips wide is capped at 1584 points as well.
    ASSERT_TRUE(attachment);
    EXPECT_EQ(attachment->attachments()[0].size.width(), 1584);
}

TEST(RTFTest, MalformedInputNeverCrashes)
{
    // The inputs cover unclosed or very deep groups, cut-off escapes, huge or negative numbers,
    // long tables and names, and extra closing braces.
    QList<QByteArray> inputs = {
        "{\\rtf1" + QByteArray(100000, '{'),
        "{\\rtf1 abc\\u",
        "{\\rtf1 abc\\u-",
        "{\\rtf1 \\uc999999999999\\u65 x}",
        "{\\rtf1 \\bin999999999999 abc}",
        "{\\rtf1 \\bin-5 abc}",
        "{\\rtf1 \\'",
        "{\\rtf1 \\'zz}",
        "{\\rtf1 }}}}}}} after",
        "{\\rtf1 {\\colortbl" + QByteArray(20000, ';') + "}\\cf19999 x}",
        "{\\rtf1 {\\pict\\pngblip 0" + QByteArray(1001, 'f') + "}}",
        "{\\rtf1 {\\NeXTGraphic " + QByteArray(5000, 'n') + "}}",
        "{\\rtf1 \\fs-2147483648\\fs99999999999 \\f-1\\cf-7 x}",
        "{\\rtf" + QByteArray(1000, '\\'),
    };
    // Adds every byte value, both as text and after a backslash.
    for (int i = 0; i < 256; ++i)
        inputs.append("{\\rtf1 " + QByteArray(1, char(i)) + "\\" + QByteArray(1, char(i)) + "}");
    for (const QByteArray& input : inputs) {
        Error error;
        const auto text = RTFReader::read(input, &error);
        // Reading may succeed or fail on these inputs, but a failure must carry a description.
        if (!text) {
            EXPECT_FALSE(error.description.isEmpty());
        }
    }
    Error error;
    // Nesting this deep must fail, and so must a \bin count larger than the data left.
    EXPECT_FALSE(RTFReader::read("{\\rtf1" + QByteArray(100000, '{'), &error));
    EXPECT_FALSE(RTFReader::read("{\\rtf1 \\bin999999 abc}"));
}

// A fault stops the reading; the text read before it is handed out, with its
// formatting, the same through the RTFD readers.
TEST(RTFReaderTest, TheTextBeforeAFaultIsKept)
{
    // Each case fails partway, through a \bin count beyond the data or through nesting too deep;
    // before holds the text expected up to the fault.
    const struct
    {
        QByteArray rtf;
        const char* before;
    } cases[] = {
        {"{\\rtf1\\ansi Before {\\b bold}\\bin99999999999999 after}", "Before bold"},
        {"{\\rtf1 Before " + QByteArray(600, '{') + "x" + QByteArray(600, '}') + "}", "Before "},
    };
    for (const auto& c : cases) {
        Error error;
        AttributedString before;
        // The fourth argument receives the partial text even though read returns nothing.
        EXPECT_FALSE(RTFReader::read(c.rtf, &error, {}, &before));
        EXPECT_FALSE(error.description.isEmpty());
        EXPECT_EQ(before.string(), QString::fromLatin1(c.before));
        AttributedString flat;
        // readData sends RTF to the same reader and hands out the same partial text.
        EXPECT_FALSE(RTFD::readData(c.rtf, nullptr, &flat));
        EXPECT_EQ(flat.string(), before.string());
    }
    AttributedString before;
    ASSERT_FALSE(RTFReader::read(cases[0].rtf, nullptr, {}, &before));
    // Index 8 is inside "bold", so the partial text keeps its formatting, even without an error
    // pointer.
    EXPECT_TRUE(before.attributesAt(8).bold);
}
