#include <gtest/gtest.h>

#include "foundation/PlainTextCodec.h"

namespace PlainTextCodec = platform::PlainTextCodec;
using PlainTextCodec::Encoding;
using PlainTextCodec::Form;

// Each file reads as its own text in its own form, writes back byte for
// byte, and a second reading of what was written gives the same text again.
TEST(PlainTextCodec, EveryFormReadsAndWritesBackByteForByte)
{
    struct Case
    {
        const char* name;
        QByteArray bytes;
        QString text;
        Form form;
    };
    const QString japanese
        = QStringLiteral("\u65E5\u672C\u8A9E\u306E\u30C6\u30AD\u30B9\u30C8\u3067\u3059\u3002"
                         "\u3053\u308C\u306F\u8A66\u9A13\u3067\u3059\u3002");
    const std::vector<Case> cases = {
        {"utf-8", "caf\xC3\xA9\n", QStringLiteral("caf\u00E9\n"), {}},
        {"utf-8 mark",
            "\xEF\xBB\xBF"
            "a",
            QStringLiteral("a"), {Encoding::Utf8, true, {}}},
        {"utf-8 mark twice",
            "\xEF\xBB\xBF\xEF\xBB\xBF"
            "a",
            QStringLiteral("\uFEFFa"), {Encoding::Utf8, true, {}}},
        // U+FEFF then U+0000 in UTF-16 LE: the text begins like the UTF-32 LE mark.
        {"utf-16 le, feff then nul",
            QByteArray("\xFF\xFE\xFF\xFE\x00\x00"
                       "A\x00"
                       "B\x00",
                10),
            QStringView(u"\uFEFF\0AB", 4).toString(), {Encoding::Utf16LE, true, {}}},
        {"utf-16 le, nul first",
            QByteArray("\xFF\xFE\x00\x00"
                       "A\x00",
                6),
            QStringView(u"\0A", 2).toString(), {Encoding::Utf16LE, true, {}}},
        {"utf-16 le, lone surrogate",
            QByteArray("\xFF\xFE"
                       "A\x00\x00\xD8",
                6),
            QStringLiteral("A") + QChar(0xD800), {Encoding::Utf16LE, true, {}}},
        {"utf-16 be",
            QByteArray("\xFE\xFF\x00"
                       "A",
                4),
            QStringLiteral("A"), {Encoding::Utf16BE, true, {}}},
        {"utf-32 le",
            QByteArray("\xFF\xFE\x00\x00"
                       "A\x00\x00\x00",
                8),
            QStringLiteral("A"), {Encoding::Utf32LE, true, {}}},
        {"utf-16 le without a mark",
            QByteArray("H\x00"
                       "e\x00l\x00l\x00o\x00 \x00X\x00\n\x00",
                16),
            QStringLiteral("Hello X\n"), {Encoding::Utf16LE, false, {}}},
        // The five bytes code page 1252 leaves undefined are kept.
        {"cp1252", "M\xFCller \x80 \x81\x8D\x8F\x90\x9D",
            QStringLiteral("M\u00FCller \u20AC \u0081\u008D\u008F\u0090\u009D"),
            {Encoding::Cp1252, false, {}}},
        // A UTF-8 text with one stray byte reads as UTF-8; the byte is kept.
        {"utf-8, stray byte",
            "h\xC3\xA9llo w\xC3\xB6rld \xC3\xBC\x6E\xC3\xAF code stra\xC3\x9F"
            "e \xE9\n",
            QStringLiteral("h\u00E9llo w\u00F6rld \u00FCn\u00EF code stra\u00DFe ") + QChar(0xDCE9) + u'\n',
            {}},
        {"shift-jis", japanese.toUtf8(), japanese, {}}, // replaced below
    };
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        if (QByteArray(c.name) == "shift-jis") {
            // 日本語のテキストです。これは試験です。 as Python's shift_jis writes it.
            c.bytes = QByteArray::fromHex("93fa967b8cea82cc8365834c8358836782c582b78142"
                                          "82b182ea82cd8e8e8cb182c582b78142");
            c.form = {Encoding::Charset, false, "Shift_JIS"};
        }
        const PlainTextCodec::Decoded decoded = PlainTextCodec::decode(c.bytes);
        EXPECT_EQ(decoded.text, c.text);
        EXPECT_EQ(decoded.form, c.form);
        const QByteArray written = PlainTextCodec::encode(decoded.text, decoded.form);
        EXPECT_EQ(written.toHex(' '), c.bytes.toHex(' '));
        EXPECT_EQ(PlainTextCodec::decode(written).text, c.text);
    }
}

// What the form cannot hold is written as UTF-8, so nothing typed is lost.
TEST(PlainTextCodec, TextTheFormCannotHoldIsWrittenAsUtf8)
{
    const QString typed = QStringLiteral("\u65E5 \u0416 \u00E9");
    for (const Form& form : {Form {Encoding::Cp1252, false, {}}, Form {Encoding::Charset, false, "KOI8-R"}}) {
        EXPECT_EQ(PlainTextCodec::encode(typed, form), typed.toUtf8());
    }
    EXPECT_EQ(PlainTextCodec::encode(QStringLiteral("\u0416"), Form {Encoding::Charset, false, "KOI8-R"}),
        QByteArray("\xF6"));
}

// A file's first bytes cut anywhere read as the beginning of the whole
// file's text, in the whole's form: whole characters only (no pair of
// surrogates or sequence cut in two is read as stray bytes).
TEST(PlainTextCodec, TheBeginningOfAFileReadsAsTheBeginningOfItsText)
{
    const QString line = QStringLiteral("caf\u00E9 \u65E5\u672C \U0001F600 end\r\n");
    const QString text = line.repeated(8);
    const auto wide = [&](bool bigEndian, const char* mark) {
        return QByteArray(mark)
            + PlainTextCodec::encode(
                text, Form {bigEndian ? Encoding::Utf16BE : Encoding::Utf16LE, false, {}});
    };
    struct Case
    {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"utf-8", text.toUtf8()},
        {"utf-8 without a break", QStringLiteral("caf\u00E9\u65E5\U0001F600").repeated(8).toUtf8()},
        {"utf-8 mark", "\xEF\xBB\xBF" + text.toUtf8()},
        {"utf-16 le mark", wide(false, "\xFF\xFE")},
        {"utf-16 be mark", wide(true, "\xFE\xFF")},
        {"utf-32 be mark", PlainTextCodec::encode(text, Form {Encoding::Utf32BE, true, {}})},
        {"utf-16 le without a mark",
            PlainTextCodec::encode(
                QStringLiteral("Hello\n").repeated(20), Form {Encoding::Utf16LE, false, {}})},
        {"cp1252", QByteArray("M\xFCller \x80 line\r\n").repeated(8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PlainTextCodec::Decoded whole = PlainTextCodec::decode(c.bytes);
        qsizetype before = 0;
        for (qsizetype cut = 4; cut < c.bytes.size(); ++cut) {
            SCOPED_TRACE(cut);
            const PlainTextCodec::Decoded beginning = PlainTextCodec::decodeBeginning(c.bytes.left(cut));
            EXPECT_EQ(beginning.form, whole.form);
            EXPECT_TRUE(whole.text.startsWith(beginning.text)) << beginning.text.toStdString();
            // It grows with the bytes, to the whole but its last line.
            EXPECT_GE(beginning.text.size(), before);
            before = beginning.text.size();
            if (cut == c.bytes.size() - 1) {
                EXPECT_GT(beginning.text.size(), whole.text.size() - 30);
            }
            if (::testing::Test::HasFailure())
                return;
        }
    }
}
