#include "PlainTextCodec.h"

#include <memory>
#include <optional>

#include <QHash>

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>
#include <unicode/ucsdet.h>

#include "TextDecoding.h"

namespace platform::PlainTextCodec {

namespace {

struct ByteOrderMark
{
    QByteArrayView bytes;
    Encoding encoding;
};

// UTF-32 LE comes before UTF-16 LE: its mark begins with the same two bytes.
constexpr ByteOrderMark kMarks[] = {
    {QByteArrayView("\xEF\xBB\xBF", 3), Encoding::Utf8},
    {QByteArrayView("\xFF\xFE\x00\x00", 4), Encoding::Utf32LE},
    {QByteArrayView("\x00\x00\xFE\xFF", 4), Encoding::Utf32BE},
    {QByteArrayView("\xFF\xFE", 2), Encoding::Utf16LE},
    {QByteArrayView("\xFE\xFF", 2), Encoding::Utf16BE},
};

// The detector looks at this much of a file; the whole file is then
// checked to convert both ways.
constexpr qsizetype kDetectionSample = 64 << 10;
// Below this, ICU's guess of a charset other than Latin-1 is taken for
// code page 1252 (a short Latin text scores a Turkish or Central European
// charset about this high).
constexpr int kLeastConfidence = 30;

char16_t unitAt(const char* data, bool bigEndian)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    return bigEndian ? char16_t(bytes[0] << 8 | bytes[1]) : char16_t(bytes[1] << 8 | bytes[0]);
}

// Each pair of bytes is one code unit, lone surrogates too, so that every
// even-length input comes back unchanged.
std::optional<QString> decodeUtf16(QByteArrayView bytes, bool bigEndian)
{
    if (bytes.size() % 2)
        return std::nullopt;
    QString text(bytes.size() / 2, Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i)
        text[i] = QChar(unitAt(bytes.data() + 2 * i, bigEndian));
    return text;
}

// Only whole, valid code points: anything else is not UTF-32.
std::optional<QString> decodeUtf32(QByteArrayView bytes, bool bigEndian)
{
    if (bytes.size() % 4)
        return std::nullopt;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    QString text;
    text.reserve(bytes.size() / 4);
    for (qsizetype i = 0; i < bytes.size(); i += 4) {
        const char32_t c = bigEndian
            ? char32_t(data[i]) << 24 | char32_t(data[i + 1]) << 16 | char32_t(data[i + 2]) << 8 | data[i + 3]
            : char32_t(data[i + 3]) << 24 | char32_t(data[i + 2]) << 16 | char32_t(data[i + 1]) << 8
                | data[i];
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
            return std::nullopt;
        text += QChar::fromUcs4(c);
    }
    return text;
}

void appendUnit(QByteArray& bytes, char32_t unit, int width, bool bigEndian)
{
    for (int k = 0; k < width; ++k) {
        const int shift = bigEndian ? 8 * (width - 1 - k) : 8 * k;
        bytes += char((unit >> shift) & 0xFF);
    }
}

QByteArray encodeUtf16(const QString& text, bool bigEndian)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 2);
    for (const QChar c : text)
        appendUnit(bytes, c.unicode(), 2, bigEndian);
    return bytes;
}

QByteArray encodeUtf32(const QString& text, bool bigEndian)
{
    QByteArray bytes;
    bytes.reserve(text.size() * 4);
    for (const char32_t c : text.toUcs4())
        appendUnit(bytes, c, 4, bigEndian);
    return bytes;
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

using Converter = std::unique_ptr<UConverter, decltype(&ucnv_close)>;

// A converter that stops at the first byte or character it cannot map,
// instead of putting a substitute in its place.
Converter strictConverter(const QByteArray& charset)
{
    UErrorCode status = U_ZERO_ERROR;
    Converter converter(ucnv_open(charset.constData(), &status), &ucnv_close);
    if (U_FAILURE(status) || !converter)
        return Converter(nullptr, &ucnv_close);
    ucnv_setToUCallBack(converter.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    ucnv_setFromUCallBack(converter.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    if (U_FAILURE(status))
        return Converter(nullptr, &ucnv_close);
    return converter;
}

std::optional<QString> decodeCharset(const QByteArray& bytes, const QByteArray& charset)
{
    Converter converter = strictConverter(charset);
    if (!converter)
        return std::nullopt;
    return TextDecoding::decodeWith(converter.get(), bytes);
}

std::optional<QByteArray> encodeCharset(const QString& text, const QByteArray& charset)
{
    Converter converter = strictConverter(charset);
    if (!converter || text.size() > INT32_MAX / 4)
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    QByteArray bytes(
        qsizetype(UCNV_GET_MAX_BYTES_FOR_STRING(text.size(), ucnv_getMaxCharSize(converter.get()))),
        Qt::Uninitialized);
    const int32_t length = ucnv_fromUChars(converter.get(), bytes.data(), int32_t(bytes.size()),
        reinterpret_cast<const UChar*>(text.constData()), int32_t(text.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    bytes.truncate(length);
    return bytes;
}

// The charset ICU finds most likely, when it is sure enough and the whole
// file converts to text and back to the same bytes.
std::optional<Decoded> detect(const QByteArray& bytes)
{
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UCharsetDetector, decltype(&ucsdet_close)> detector(ucsdet_open(&status), &ucsdet_close);
    if (U_FAILURE(status))
        return std::nullopt;
    ucsdet_setText(
        detector.get(), bytes.constData(), int32_t(std::min(bytes.size(), kDetectionSample)), &status);
    const UCharsetMatch* match = ucsdet_detect(detector.get(), &status);
    if (U_FAILURE(status) || !match)
        return std::nullopt;
    const QByteArray name = ucsdet_getName(match, &status);
    const int confidence = ucsdet_getConfidence(match, &status);
    if (U_FAILURE(status) || confidence < kLeastConfidence)
        return std::nullopt;
    if (name == "ISO-8859-1" || name == "windows-1252" || name == "UTF-8")
        return std::nullopt; // code page 1252 and stray bytes are read below
    if (name.startsWith("IBM"))
        return std::nullopt; // EBCDIC Arabic and Hebrew: ICU's guess for stray binary bytes
    for (const auto& [unicodeName, encoding, bigEndian] : {std::tuple {"UTF-16LE", Encoding::Utf16LE, false},
             std::tuple {"UTF-16BE", Encoding::Utf16BE, true}}) {
        if (name == unicodeName) {
            if (std::optional<QString> text = decodeUtf16(bytes, bigEndian))
                return Decoded {*text, {encoding, false, {}}};
            return std::nullopt;
        }
    }
    for (const auto& [unicodeName, encoding, bigEndian] : {std::tuple {"UTF-32LE", Encoding::Utf32LE, false},
             std::tuple {"UTF-32BE", Encoding::Utf32BE, true}}) {
        if (name == unicodeName) {
            if (std::optional<QString> text = decodeUtf32(bytes, bigEndian))
                return Decoded {*text, {encoding, false, {}}};
            return std::nullopt;
        }
    }
    std::optional<QString> text = decodeCharset(bytes, name);
    if (!text || encodeCharset(*text, name) != bytes)
        return std::nullopt;
    return Decoded {*text, {Encoding::Charset, false, name}};
}

// UTF-16 without a mark, as far as its zero bytes tell it (it would read
// as valid UTF-8 otherwise): at least half the code units have a zero high
// byte and a non-zero low one, and none the other way round.
std::optional<Decoded> decodeUnmarkedUtf16(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() % 2)
        return std::nullopt;
    qsizetype lowFirst = 0, highFirst = 0; // units like "A\0", units like "\0A"
    for (qsizetype i = 0; i < bytes.size(); i += 2) {
        if (bytes[i] && !bytes[i + 1])
            ++lowFirst;
        else if (!bytes[i] && bytes[i + 1])
            ++highFirst;
    }
    const qsizetype units = bytes.size() / 2;
    for (const bool bigEndian : {false, true}) {
        const qsizetype ascii = bigEndian ? highFirst : lowFirst;
        const qsizetype other = bigEndian ? lowFirst : highFirst;
        if (ascii * 2 >= units && other == 0) {
            return Decoded {*decodeUtf16(bytes, bigEndian),
                {bigEndian ? Encoding::Utf16BE : Encoding::Utf16LE, false, {}}};
        }
    }
    return std::nullopt;
}

std::optional<Decoded> decodeMarked(const QByteArray& bytes)
{
    for (const ByteOrderMark& mark : kMarks) {
        if (!bytes.startsWith(mark.bytes))
            continue;
        const QByteArrayView rest = QByteArrayView(bytes).sliced(mark.bytes.size());
        std::optional<QString> text;
        switch (mark.encoding) {
        case Encoding::Utf8:
            text = TextDecoding::decodeUtf8Escaped(rest.toByteArray());
            break;
        case Encoding::Utf16LE:
        case Encoding::Utf16BE:
            text = decodeUtf16(rest, mark.encoding == Encoding::Utf16BE);
            break;
        case Encoding::Utf32LE:
        case Encoding::Utf32BE:
            text = decodeUtf32(rest, mark.encoding == Encoding::Utf32BE);
            break;
        default:
            break;
        }
        // A mark followed by what its form cannot be (a UTF-16 text of odd
        // length) may still begin a mark of another form.
        if (text)
            return Decoded {std::move(*text), {mark.encoding, true, {}}};
    }
    return std::nullopt;
}

// Where the last whole character of ASCII-compatible bytes ends: after
// their last "\n" (no multi-byte character of a charset ICU detects holds
// that byte), else after their last whole UTF-8 sequence.
qsizetype wholeCharactersEnd(const QByteArray& bytes)
{
    const qsizetype lastBreak = bytes.lastIndexOf('\n');
    if (lastBreak >= 0)
        return lastBreak + 1;
    const qsizetype end = bytes.size();
    qsizetype lead = end;
    while (lead > 0 && end - lead < 3 && (uchar(bytes[lead - 1]) & 0xC0) == 0x80)
        --lead;
    if (lead == 0)
        return end;
    const uchar first = uchar(bytes[lead - 1]);
    const qsizetype length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 1;
    return end - (lead - 1) < length ? lead - 1 : end;
}

} // namespace

Decoded decodeBeginning(const QByteArray& bytes)
{
    // Units of four bytes end a unit of either wide form (a UTF-16 text may
    // lose its last unit here).
    const QByteArray units = bytes.left(bytes.size() / 4 * 4);
    bool wide = false;
    for (const ByteOrderMark& mark : kMarks)
        wide = wide || (mark.encoding != Encoding::Utf8 && bytes.startsWith(mark.bytes));
    Decoded decoded
        = wide || decodeUnmarkedUtf16(units) ? decode(units) : decode(bytes.left(wholeCharactersEnd(bytes)));
    // A pair of surrogates cut in two.
    if (!decoded.text.isEmpty() && decoded.text.back().isHighSurrogate())
        decoded.text.chop(1);
    return decoded;
}

Decoded decode(const QByteArray& bytes)
{
    if (std::optional<Decoded> marked = decodeMarked(bytes))
        return std::move(*marked);
    if (std::optional<Decoded> wide = decodeUnmarkedUtf16(bytes))
        return std::move(*wide);
    if (bytes.isValidUtf8())
        return {QString::fromUtf8(bytes), {}};
    if (std::optional<Decoded> detected = detect(bytes))
        return std::move(*detected);
    if (TextDecoding::countUtf8Sequences(bytes).valid > 0)
        return {TextDecoding::decodeUtf8Escaped(bytes), {}};
    return {TextDecoding::decodeCp1252(bytes), {Encoding::Cp1252, false, {}}};
}

QByteArray encode(const QString& text, const Form& form)
{
    QByteArray bytes;
    if (form.byteOrderMark) {
        for (const ByteOrderMark& mark : kMarks) {
            if (mark.encoding == form.encoding) {
                bytes = mark.bytes.toByteArray();
                break;
            }
        }
    }
    switch (form.encoding) {
    case Encoding::Utf8:
        break;
    case Encoding::Utf16LE:
    case Encoding::Utf16BE:
        return bytes + encodeUtf16(text, form.encoding == Encoding::Utf16BE);
    case Encoding::Utf32LE:
    case Encoding::Utf32BE:
        return bytes + encodeUtf32(text, form.encoding == Encoding::Utf32BE);
    case Encoding::Cp1252:
        if (std::optional<QByteArray> cp1252 = encodeCp1252(text))
            return *cp1252;
        break;
    case Encoding::Charset:
        if (std::optional<QByteArray> encoded = encodeCharset(text, form.charset))
            return *encoded;
        break;
    }
    return bytes + TextDecoding::encodeUtf8Escaped(text);
}

} // namespace platform::PlainTextCodec
