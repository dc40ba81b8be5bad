#include "CsvReader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include <QStringDecoder>

#include "foundation/TextDecoding.h"

namespace {

// What a byte can begin. Most bytes are Plain, and a field's run of them is
// passed over without looking closer.
enum ByteKind : unsigned char { Plain, Blank, Break, Separator, Wide };

std::array<unsigned char, 256> byteKinds(char separator)
{
    std::array<unsigned char, 256> kinds {};
    kinds[' '] = kinds['\t'] = Blank;
    // A form feed is a character of its field, as in most readers.
    kinds['\n'] = kinds['\r'] = kinds['\v'] = Break;
    kinds[static_cast<unsigned char>(separator)] = Separator;
    // The first bytes of the wider blanks and line breaks.
    kinds[0xC2] = kinds[0xE1] = kinds[0xE2] = kinds[0xE3] = Wide;
    return kinds;
}

// Whether the bytes are valid UTF-8, as Qt's strict decoding finds them,
// decoded a piece at a time into a small buffer. Pieces end before the
// first byte of a sequence, so that each decodes as it would in the whole.
bool isUtf8(const QByteArray& bytes)
{
    constexpr qsizetype Piece = 1 << 16;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    std::vector<QChar> buffer(size_t(decoder.requiredSpace(std::min(Piece, bytes.size()))));
    for (qsizetype start = 0; start < bytes.size();) {
        qsizetype end = std::min(bytes.size(), start + Piece);
        for (int back = 0; back < 3 && end < bytes.size() && (bytes[end] & 0xC0) == 0x80; ++back)
            --end;
        decoder.appendToBuffer(buffer.data(), QByteArrayView(bytes.constData() + start, end - start));
        if (decoder.hasError())
            return false;
        start = end;
    }
    return true;
}

} // namespace

CsvReader::CsvReader(const QByteArray& contents)
{
    namespace Codec = platform::PlainTextCodec;
    Codec::Form encoding;
    QByteArray bytes = contents;
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        bytes.remove(0, 3);
        encoding.byteOrderMark = true;
    }
    // Zero bytes may be UTF-16 without a mark, which is valid UTF-8 too.
    if (!bytes.contains('\0') && isUtf8(bytes)) {
        m_text = bytes;
    } else {
        Codec::Decoded decoded = Codec::decode(contents);
        if (decoded.form.encoding == Codec::Encoding::Utf8) {
            // UTF-8 with stray bytes. Never an empty sheet that a save would
            // write over the file.
            m_text = platform::TextDecoding::decodeUtf8WithCp1252Fallback(bytes).toUtf8();
        } else {
            m_text = decoded.text.toUtf8();
            encoding = decoded.form;
        }
    }
    m_form = CsvForm::detect(m_text);
    m_form.encoding = encoding;
    m_kinds = byteKinds(m_form.separator);
    m_data = m_text.constData();
    m_size = size_t(m_text.size());
    m_end = m_size;
    m_unclosedFrom = m_size;
}

CsvReader::CsvReader(const CsvReader& whole, size_t from, size_t to)
    : m_text(whole.m_text)
    , m_form(whole.m_form)
    , m_kinds(whole.m_kinds)
    , m_data(m_text.constData())
    , m_size(whole.m_size)
    , m_position(std::min(from, m_size))
    , m_end(std::min(to, m_size))
    , m_unclosedFrom(whole.m_unclosedFrom)
{
}

size_t CsvReader::nextRowStart()
{
    return m_position;
}

size_t CsvReader::lineStartAfter(size_t position) const
{
    if (position >= m_size)
        return m_size;
    const void* feed = std::memchr(m_data + position, '\n', m_size - position);
    return feed ? size_t(static_cast<const char*>(feed) - m_data) + 1 : m_size;
}

size_t CsvReader::lineBreakIn(std::string_view text, size_t position)
{
    const auto at = [&](size_t k) {
        return position + k < text.size() ? static_cast<unsigned char>(text[position + k]) : 0;
    };
    switch (at(0)) {
    case '\r':
        return at(1) == '\n' ? 2 : 1;
    case '\n':
    case '\v':
        return 1;
    case 0xC2:
        return at(1) == 0x85 ? 2 : 0; // U+0085
    case 0xE2:
        return at(1) == 0x80 && (at(2) == 0xA8 || at(2) == 0xA9) ? 3 : 0; // U+2028, U+2029
    default:
        return 0;
    }
}

size_t CsvReader::blankIn(std::string_view text, size_t position)
{
    const auto at = [&](size_t k) {
        return position + k < text.size() ? static_cast<unsigned char>(text[position + k]) : 0;
    };
    const unsigned char c1 = at(1);
    const unsigned char c2 = at(2);
    switch (at(0)) {
    case ' ':
    case '\t':
        return 1;
    case 0xC2:
        return c1 == 0xA0 ? 2 : 0; // no-break space
    case 0xE1:
        return c1 == 0x9A && c2 == 0x80 ? 3 : 0; // U+1680
    case 0xE2:
        if (c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xAF))
            return 3; // U+2000-U+200A, U+202F
        return c1 == 0x81 && c2 == 0x9F ? 3 : 0; // U+205F
    case 0xE3:
        return c1 == 0x80 && c2 == 0x80 ? 3 : 0; // U+3000
    default:
        return 0;
    }
}

size_t CsvReader::lineBreakAt(size_t position) const
{
    const auto kind = kindOf(m_data[position]);
    return kind == Break || kind == Wide ? lineBreakIn({m_data, m_size}, position) : 0;
}

size_t CsvReader::blankAt(size_t position) const
{
    // A tab that separates is no blank.
    const auto kind = kindOf(m_data[position]);
    return kind == Blank || kind == Wide ? blankIn({m_data, m_size}, position) : 0;
}

size_t CsvReader::skipBlanks(size_t position) const
{
    while (position < m_size) {
        const size_t blank = blankAt(position);
        if (!blank)
            break;
        position += blank;
    }
    return position;
}

bool CsvReader::atRowEnd(size_t position) const
{
    return position >= m_size || lineBreakAt(position);
}

bool CsvReader::hasClosingQuote(size_t open)
{
    // Marks pair up as the scan below meets them: a run of them closes the
    // field when an odd number follows the opening one.
    const auto closesInOwnRun = [&] {
        size_t following = 0;
        while (open + 1 + following < m_size && m_data[open + 1 + following] == '"')
            ++following;
        return following % 2 == 1;
    };
    if (open >= m_unclosedFrom) {
        // Every run of marks past m_unclosedFrom is of even length (the
        // scan from there found no single mark), so only this mark's own
        // run can close it: "" and """" still read as quoted fields.
        return closesInOwnRun();
    }
    for (size_t i = open + 1; i < m_size; ++i) {
        const void* quote = std::memchr(m_data + i, '"', m_size - i);
        if (!quote)
            break;
        i = size_t(static_cast<const char*>(quote) - m_data);
        if (i + 1 < m_size && m_data[i + 1] == '"') {
            ++i;
            continue;
        }
        return true;
    }
    // Any later quotation mark would search the same tail in vain.
    m_unclosedFrom = open;
    return false;
}

std::string_view CsvReader::readQuoted()
{
    // The closing mark exists: hasClosingQuote() found it.
    const size_t start = m_position + 1;
    size_t close = start;
    bool doubled = false;
    for (;;) {
        close = size_t(static_cast<const char*>(std::memchr(m_data + close, '"', m_size - close)) - m_data);
        if (close + 1 < m_size && m_data[close + 1] == '"') {
            doubled = true;
            close += 2;
            continue;
        }
        break;
    }
    m_position = skipBlanks(close + 1);
    // Text between the closing mark and the comma is kept, as written.
    const std::string_view rest = readUnquoted();
    if (!doubled && rest.empty())
        return std::string_view(m_data + start, close - start);
    std::string& field = m_unescaped.emplace_back();
    field.reserve(close - start + rest.size());
    for (size_t i = start; i < close; ++i) {
        field += m_data[i];
        if (m_data[i] == '"')
            ++i; // the second of a doubled mark
    }
    field += rest;
    return field;
}

std::string_view CsvReader::readUnquoted()
{
    const size_t start = m_position;
    size_t end = start; // after the last non-blank character
    size_t i = start;
    while (i < m_size) {
        if (kindOf(m_data[i]) == Plain) {
            do
                ++i;
            while (i < m_size && kindOf(m_data[i]) == Plain);
            end = i;
            continue;
        }
        if (m_data[i] == m_form.separator || lineBreakAt(i))
            break;
        if (const size_t blank = blankAt(i)) {
            i += blank;
        } else {
            ++i;
            end = i;
        }
    }
    m_position = i;
    return std::string_view(m_data + start, end - start);
}

QString CsvReader::describe(Bound bound)
{
    switch (bound) {
    case Bound::Fields:
        return QStringLiteral("a line holds more than %1 fields").arg(MaximumFields);
    case Bound::RowBytes:
        return QStringLiteral("a line is longer than %1 MB").arg(MaximumRowBytes >> 20);
    case Bound::None:
        break;
    }
    return QString();
}

bool CsvReader::readRow(std::vector<std::string_view>& fields)
{
    fields.clear();
    m_endedWithSeparator = false;
    if (m_beyond != Bound::None || m_position >= m_end)
        return false;
    const size_t rowStart = m_position;
    m_position = skipBlanks(m_position);
    if (atRowEnd(m_position)) {
        // A blank line: a row without fields.
        if (m_position < m_size)
            m_position += lineBreakAt(m_position);
        return true;
    }
    for (;;) {
        if (fields.size() == MaximumFields) {
            m_beyond = Bound::Fields;
            fields.clear();
            return false;
        }
        if (m_data[m_position] == '"' && hasClosingQuote(m_position))
            fields.push_back(readQuoted());
        else
            fields.push_back(readUnquoted());
        // A field ends at a separator, a line break or the end.
        if (m_position >= m_size || m_data[m_position] != m_form.separator)
            break;
        ++m_position; // the separator
        const size_t next = skipBlanks(m_position);
        if (atRowEnd(next)) {
            m_endedWithSeparator = true; // which adds no field
            m_position = next;
            break;
        }
        m_position = next;
    }
    if (m_position - rowStart > MaximumRowBytes) {
        m_beyond = Bound::RowBytes;
        fields.clear();
        return false;
    }
    if (m_position < m_size)
        m_position += lineBreakAt(m_position);
    return true;
}

bool CsvReader::readRow(std::vector<std::string>& fields)
{
    std::vector<std::string_view> views;
    const bool read = readRow(views);
    fields.assign(views.begin(), views.end());
    return read;
}
