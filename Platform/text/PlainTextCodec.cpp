#include "PlainTextCodec.h"

#include <QHash>
#include <QStringDecoder>
#include <QStringEncoder>

#include "foundation/TextDecoding.h"

namespace platform::PlainTextCodec {

namespace {

struct ByteOrderMark
{
    QByteArrayView bytes;
    Encoding encoding;
    QStringConverter::Encoding converter;
};

// UTF-32 LE comes before UTF-16 LE: its mark begins with the same two bytes.
constexpr ByteOrderMark kMarks[] = {
    {QByteArrayView("\xEF\xBB\xBF", 3), Encoding::Utf8WithBom, QStringConverter::Utf8},
    {QByteArrayView("\xFF\xFE\x00\x00", 4), Encoding::Utf32LE, QStringConverter::Utf32LE},
    {QByteArrayView("\x00\x00\xFE\xFF", 4), Encoding::Utf32BE, QStringConverter::Utf32BE},
    {QByteArrayView("\xFF\xFE", 2), Encoding::Utf16LE, QStringConverter::Utf16LE},
    {QByteArrayView("\xFE\xFF", 2), Encoding::Utf16BE, QStringConverter::Utf16BE},
};

const ByteOrderMark* markOf(Encoding encoding)
{
    for (const ByteOrderMark& mark : kMarks) {
        if (mark.encoding == encoding)
            return &mark;
    }
    return nullptr;
}

// True when some byte above 0x7F starts a valid UTF-8 sequence.
bool hasUtf8Sequence(const QByteArray& bytes, const QString& decoded)
{
    // Each invalid byte became one character below U+0100 or a code page 1252
    // character; a valid sequence gave a character of its own, which the
    // code page reading of the same bytes cannot give.
    return decoded != TextDecoding::decodeCp1252(bytes);
}

std::optional<QByteArray> encodeCp1252(const QString& text)
{
    // The code page's characters at 0x80-0x9F, by character.
    static const QHash<char16_t, char> high = [] {
        QHash<char16_t, char> table;
        for (int byte = 0x80; byte < 0xA0; ++byte)
            table.insert(TextDecoding::decodeCp1252(QByteArray(1, char(byte))).at(0).unicode(), char(byte));
        return table;
    }();
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* out = bytes.data();
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
            *out++ = char(unit);
            continue;
        }
        const auto found = high.constFind(unit);
        if (found == high.cend())
            return std::nullopt;
        *out++ = *found;
    }
    return bytes;
}

} // namespace

Decoded decode(const QByteArray& bytes)
{
    for (const ByteOrderMark& mark : kMarks) {
        if (bytes.startsWith(mark.bytes)) {
            QStringDecoder decoder(mark.converter, QStringConverter::Flag::Stateless);
            return {decoder.decode(QByteArrayView(bytes).sliced(mark.bytes.size())), mark.encoding};
        }
    }
    if (std::optional<QString> utf8 = TextDecoding::decodeUtf8Strict(bytes))
        return {*utf8, Encoding::Utf8};
    QString text = TextDecoding::decodeUtf8WithCp1252Fallback(bytes);
    const Encoding encoding = hasUtf8Sequence(bytes, text) ? Encoding::Utf8 : Encoding::Cp1252;
    return {std::move(text), encoding};
}

QByteArray encode(const QString& text, Encoding encoding)
{
    if (encoding == Encoding::Cp1252)
        return encodeCp1252(text).value_or(text.toUtf8());
    const ByteOrderMark* mark = markOf(encoding);
    if (!mark)
        return text.toUtf8();
    QStringEncoder encoder(mark->converter, QStringConverter::Flag::Stateless);
    QByteArray bytes = mark->bytes.toByteArray();
    bytes += QByteArray(encoder.encode(text));
    return bytes;
}

} // namespace platform::PlainTextCodec
