#include "TextDecoding.h"

#include <cstdint>
#include <memory>

#include <QStringDecoder>

#include <unicode/ucnv.h>

namespace platform::TextDecoding {

std::optional<QString> decodeUtf8Strict(const QByteArray& bytes)
{
    // Checked first and then decoded: both run through plain ASCII many
    // times faster than a decoder that looks for errors as it goes (a 50 MB
    // text took 0.4 s that way). A leading byte order mark is left out.
    QByteArrayView view(bytes);
    if (!view.isValidUtf8())
        return std::nullopt;
    if (view.startsWith("\xEF\xBB\xBF"))
        view = view.sliced(3);
    return QString::fromUtf8(view);
}

QString decodeLatin1(const QByteArray& bytes)
{
    return QString::fromLatin1(bytes);
}

QString decodeUtf8OrLatin1(const QByteArray& bytes)
{
    if (auto text = decodeUtf8Strict(bytes))
        return *text;
    return decodeLatin1(bytes);
}

namespace {

// Windows code page 1252 at 0x80-0x9F.
const char16_t kCp1252High[32] = {
    0x20AC,
    0x0081,
    0x201A,
    0x0192,
    0x201E,
    0x2026,
    0x2020,
    0x2021,
    0x02C6,
    0x2030,
    0x0160,
    0x2039,
    0x0152,
    0x008D,
    0x017D,
    0x008F,
    0x0090,
    0x2018,
    0x2019,
    0x201C,
    0x201D,
    0x2022,
    0x2013,
    0x2014,
    0x02DC,
    0x2122,
    0x0161,
    0x203A,
    0x0153,
    0x009D,
    0x017E,
    0x0178,
};

QChar cp1252Char(unsigned char byte)
{
    return (byte >= 0x80 && byte < 0xA0) ? QChar(kCp1252High[byte - 0x80]) : QChar(byte);
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The length of the valid UTF-8 sequence at `at`, or 0: no overlong forms,
// surrogates or code points above U+10FFFF.
size_t validSequence(const unsigned char* text, size_t size, size_t at)
{
    const unsigned char c = text[at];
    if (c < 0x80)
        return 1;
    size_t length;
    unsigned char low = 0x80, high = 0xBF; // of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3;
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    if (at + length > size || text[at + 1] < low || text[at + 1] > high)
        return 0;
    for (size_t i = 2; i < length; ++i) {
        if (!isContinuation(text[at + i]))
            return 0;
    }
    return length;
}

} // namespace

namespace {

// Valid UTF-8 sequences decoded as such, every other byte as `strayByte`
// makes it. A byte-order mark at the start of a run is dropped unless
// `keepMarks`.
template <typename StrayByte>
QString decodeUtf8Runs(const QByteArray& bytes, StrayByte strayByte, bool keepMarks = false)
{
    QStringDecoder decoder(QStringConverter::Utf8,
        keepMarks ? QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom
                  : QStringConverter::Flag::Stateless);
    const auto run = [&](qsizetype from, qsizetype length) {
        return keepMarks ? decoder.decode(QByteArrayView(bytes.constData() + from, length))
                         : QString::fromUtf8(bytes.constData() + from, length);
    };
    const auto* text = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto size = size_t(bytes.size());
    QString decoded;
    decoded.reserve(bytes.size());
    size_t runStart = 0; // of the valid bytes not yet decoded
    for (size_t i = 0; i < size;) {
        if (const size_t length = validSequence(text, size, i)) {
            i += length;
            continue;
        }
        decoded += run(qsizetype(runStart), qsizetype(i - runStart));
        decoded += strayByte(text[i]);
        runStart = ++i;
    }
    decoded += run(qsizetype(runStart), qsizetype(size - runStart));
    return decoded;
}

} // namespace

QString decodeUtf8WithCp1252Fallback(const QByteArray& bytes)
{
    return decodeUtf8Runs(bytes, cp1252Char);
}

QString decodeUtf8Escaped(const QByteArray& bytes)
{
    return decodeUtf8Runs(
        bytes, [](unsigned char byte) { return QChar(char16_t(0xDC00 + byte)); }, true);
}

QByteArray encodeUtf8Escaped(const QString& text)
{
    const auto isEscape = [](char16_t unit) { return unit >= 0xDC80 && unit <= 0xDCFF; };
    QByteArray bytes;
    bytes.reserve(text.size());
    qsizetype runStart = 0; // of the characters not yet encoded
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A low surrogate after a high one is half of a character.
        if (!isEscape(text[i].unicode()) || (i > 0 && text[i - 1].isHighSurrogate()))
            continue;
        bytes += QStringView(text).sliced(runStart, i - runStart).toUtf8();
        bytes += char(text[i].unicode() - 0xDC00);
        runStart = i + 1;
    }
    bytes += QStringView(text).sliced(runStart).toUtf8();
    return bytes;
}

Utf8Sequences countUtf8Sequences(const QByteArray& bytes)
{
    const auto* text = reinterpret_cast<const unsigned char*>(bytes.constData());
    const auto size = size_t(bytes.size());
    Utf8Sequences counts;
    for (size_t i = 0; i < size;) {
        if (text[i] < 0x80) {
            ++i;
        } else if (const size_t length = validSequence(text, size, i)) {
            ++counts.valid;
            i += length;
        } else {
            ++counts.invalid;
            ++i;
        }
    }
    return counts;
}

QString decodeCp1252(const QByteArray& bytes)
{
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (char c : bytes)
        *out++ = cp1252Char(static_cast<unsigned char>(c));
    return text;
}

std::optional<QString> decodeCodePage(int codePage, const QByteArray& bytes)
{
    if (codePage == 1252)
        return decodeCp1252(bytes);
    if (codePage == 65001)
        return decodeUtf8WithCp1252Fallback(bytes);
    // ICU knows the Windows code pages as "windows-N" (the single-byte ones
    // and 936) or by their IBM numbers ("ibm-N", 932, 949, 950, ...).
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<UConverter, decltype(&ucnv_close)> converter(nullptr, &ucnv_close);
    for (const char* form : {"windows-%1", "cp%1", "ibm-%1"}) {
        status = U_ZERO_ERROR;
        converter.reset(ucnv_open(QString::fromLatin1(form).arg(codePage).toLatin1().constData(), &status));
        if (U_SUCCESS(status) && converter)
            break;
    }
    if (U_FAILURE(status) || !converter)
        return std::nullopt;
    return decodeWith(converter.get(), bytes);
}

std::optional<QString> decodeWith(UConverter* converter, const QByteArray& bytes)
{
    if (bytes.size() > INT32_MAX / 2)
        return std::nullopt;
    // No charset ICU converts gives more than one UTF-16 unit per byte.
    QString text(bytes.size() + 1, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = ucnv_toUChars(converter, reinterpret_cast<UChar*>(text.data()),
        int32_t(text.size()), bytes.constData(), int32_t(bytes.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    text.truncate(length);
    return text;
}

} // namespace platform::TextDecoding
