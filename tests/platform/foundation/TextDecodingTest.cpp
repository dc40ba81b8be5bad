/*
 * Tests for platform::TextDecoding. decodeUtf8Strict returns nullopt for any invalid UTF-8
 * (overlong forms, surrogates, values above U+10FFFF, cut-off or stray bytes) and drops a leading
 * byte order mark. The fallbacks read bytes as Latin-1 or code page 1252, either for the whole
 * text or byte by byte where UTF-8 fails.
 */
#include <gtest/gtest.h>

#include "foundation/TextDecoding.h"

namespace TextDecoding = platform::TextDecoding;

TEST(TextDecoding, StrictUtf8)
{
    struct Case
    {
        QByteArray bytes;
        std::optional<QString> expected;
    } cases[] = {
        {"", QString("")},
        {"plain", QString("plain")},
        {"\xEF\xBB\xBFwith bom", QString("with bom")},
        {"caf\xC3\xA9", QString::fromUtf8("café")},
        {"\xF0\x9F\x98\x80", QString::fromUtf8("\xF0\x9F\x98\x80")},
        {"caf\xE9", std::nullopt}, // Latin-1 byte
        {"\xC0\xAF", std::nullopt}, // overlong "/"
        {"\xE0\x80\xAF", std::nullopt}, // overlong, three bytes
        {"\xED\xA0\x80", std::nullopt}, // a surrogate
        {"\xF4\x90\x80\x80", std::nullopt}, // above U+10FFFF
        {"\xC3", std::nullopt}, // truncated at the end
        {"\xE2\x82", std::nullopt}, // truncated at the end
        {"\x80 lone continuation", std::nullopt},
        {"\xFF\xFE", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(TextDecoding::decodeUtf8Strict(c.bytes), c.expected);
    }
    EXPECT_EQ(TextDecoding::decodeUtf8Strict(QByteArray("a\0b", 3)), QStringView(u"a\0b", 3).toString());
}

TEST(TextDecoding, SingleByteFallbacks)
{
    EXPECT_EQ(TextDecoding::decodeUtf8OrLatin1("caf\xC3\xA9"), QString::fromUtf8("café"));
    // "caf\xE9" is not valid UTF-8, so the whole text is read as Latin-1, where 0xE9 is "é".
    EXPECT_EQ(TextDecoding::decodeUtf8OrLatin1("caf\xE9"), QString::fromUtf8("café"));
    EXPECT_EQ(TextDecoding::decodeLatin1("\x80\xFF"), QString(QChar(0x80)) + QChar(0xFF));
    // In 1252, 0x80 is "€", 0x93/0x94 are curly quotes and 0x9F is "Ÿ"; the undefined 0x81 is kept
    // as U+0081.
    EXPECT_EQ(TextDecoding::decodeCp1252("\x80\x93quoted\x94 \x81\x9F\xA0\xFF"),
        QString::fromUtf8("€“quoted” \xC2\x81Ÿ\xC2\xA0ÿ"));
}

TEST(TextDecoding, Utf8WithCp1252FallbackPerByte)
{
    const struct
    {
        QByteArray bytes;
        const char* expected; // UTF-8
    } cases[] = {
        {"caf\xC3\xA9", "café"},
        {"caf\xC3\xA9 \xE9t\xE9 \x80", "café été €"}, // one stray byte changes nothing else
        {"\xC3", "Ã"}, // a truncated sequence
        {"\xC3\xA9\xC3", "éÃ"},
        {"\xE0\x80\xAF", "à€¯"}, // overlong
        {"\xED\xA0\x80x", "í\xC2\xA0€x"}, // a surrogate
        {"\xF4\x90\x80\x80", "ô\xC2\x90€€"}, // past U+10FFFF
        {"\xF0\x9F\x98\x80\x93", "😀“"},
        {"", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bytes.toHex().toStdString());
        EXPECT_EQ(TextDecoding::decodeUtf8WithCp1252Fallback(c.bytes), QString::fromUtf8(c.expected));
    }
}
