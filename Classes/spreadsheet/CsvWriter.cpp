#include "CsvWriter.h"

#include <algorithm>
#include <array>

#include "foundation/MemoryPolicy.h"

namespace {

// The blanks and line breaks the reader trims or splits at, as UTF-8, and
// the comma.
bool isSpecialAt(std::string_view value, size_t i, bool& blank)
{
    const auto c = static_cast<unsigned char>(value[i]);
    auto next = [&](size_t k) { return i + k < value.size() ? static_cast<unsigned char>(value[i + k]) : 0; };
    blank = false;
    switch (c) {
    case ' ':
    case '\t':
        blank = true;
        return true;
    case '\n':
    case '\r':
    case '\v':
    case '\f':
    case ',':
    case '"':
        return true;
    case 0xC2:
        blank = next(1) == 0xA0;
        return blank || next(1) == 0x85;
    case 0xE1:
        blank = next(1) == 0x9A && next(2) == 0x80;
        return blank;
    case 0xE2:
        blank = (next(1) == 0x80 && ((next(2) >= 0x80 && next(2) <= 0x8A) || next(2) == 0xAF))
            || (next(1) == 0x81 && next(2) == 0x9F);
        return blank || (next(1) == 0x80 && (next(2) == 0xA8 || next(2) == 0xA9));
    case 0xE3:
        blank = next(1) == 0x80 && next(2) == 0x80;
        return blank;
    case 0xEF:
        // A byte-order mark at the very start of a file is dropped on reading.
        return i == 0 && next(1) == 0xBB && next(2) == 0xBF;
    default:
        return false;
    }
}

} // namespace

CsvWriter::CsvWriter()
{
    setKinds();
}

CsvWriter::CsvWriter(const CsvForm& form)
    : m_separator(form.separator)
    , m_lineEnding(form.lineEnding)
    , m_trailingSeparator(form.trailingSeparator)
{
    setKinds();
}

void CsvWriter::setKinds()
{
    // The bytes that isSpecialAt() may answer true for; most values hold
    // none. After a semicolon or tab separator, a comma is an ordinary
    // character.
    m_kinds.fill(Ordinary);
    for (unsigned char c : {' ', '\t', '\n', '\r', '\v', '\f', '"'})
        m_kinds[c] = MaybeSpecial;
    for (unsigned char c : {0xC2, 0xE1, 0xE2, 0xE3, 0xEF})
        m_kinds[c] = MaybeSpecial;
    if (m_separator == ',')
        m_kinds[','] = MaybeSpecial;
    // The separator, and the separators that reading prefers to it (tab,
    // then semicolon), are quoted wherever they stand, so that the file
    // reads back with the same separator.
    m_kinds['\t'] = Quoted;
    if (m_separator == ',' || m_separator == ';')
        m_kinds[';'] = Quoted;
    // A row whose last value ends with a separator reading tries first for
    // rows that end with one (comma, then semicolon) would read as ending
    // with that separator.
    if (m_separator != ',')
        m_kinds[','] = LastQuoted;
    if (m_separator == '\t')
        m_kinds[';'] = LastQuoted;
}

bool CsvWriter::needsQuotes(std::string_view value) const
{
    if (value.empty())
        return false;
    bool blank = false;
    size_t lastStart = value.size() - 1; // start of the last character
    while (lastStart > 0 && (static_cast<unsigned char>(value[lastStart]) & 0xC0) == 0x80)
        --lastStart;
    for (size_t i = 0; i < value.size(); ++i) {
        const unsigned char kind = m_kinds[static_cast<unsigned char>(value[i])];
        if (kind == Ordinary)
            continue;
        if (kind == Quoted || (kind == LastQuoted && i + 1 == value.size()))
            return true;
        if (kind == LastQuoted)
            continue;
        if (isSpecialAt(value, i, blank) && (!blank || i == 0 || i == lastStart))
            return true;
    }
    return false;
}

void CsvWriter::reserve(size_t bytes)
{
    if (m_size + bytes > size_t(m_contents.size())) {
        m_contents.resize(qsizetype(m_size + bytes));
        platform::MemoryPolicy::adviseLargePages(m_contents.data(), size_t(m_contents.size()));
    }
}

char* CsvWriter::room(size_t size)
{
    if (m_size + size > size_t(m_contents.size())) {
        m_contents.resize(qsizetype(std::max(m_size + size, size_t(m_contents.size()) * 2)));
        // The pages not yet written come as large ones: a large sheet's
        // text is tens of megabytes.
        platform::MemoryPolicy::adviseLargePages(m_contents.data(), size_t(m_contents.size()));
    }
    char* out = m_contents.data() + m_size;
    m_size += size;
    return out;
}

void CsvWriter::appendField(std::string_view value)
{
    // The separator comes after each field, or only between fields.
    const size_t before = !m_trailingSeparator && m_rowStarted ? 1 : 0;
    const size_t after = m_trailingSeparator ? 1 : 0;
    m_rowStarted = true;
    if (!needsQuotes(value)) {
        char* out = room(before + value.size() + after);
        if (before)
            *out++ = m_separator;
        // std::copy, not memcpy: an empty field may be a view without data.
        out = std::copy(value.begin(), value.end(), out);
        if (after)
            *out = m_separator;
        return;
    }
    const auto quotes = size_t(std::count(value.begin(), value.end(), '"'));
    char* out = room(before + value.size() + quotes + 2 + after);
    if (before)
        *out++ = m_separator;
    *out++ = '"';
    for (char c : value) {
        if (c == '"')
            *out++ = '"';
        *out++ = c;
    }
    *out++ = '"';
    if (after)
        *out = m_separator;
}

void CsvWriter::endRow()
{
    std::copy(m_lineEnding.begin(), m_lineEnding.end(), room(size_t(m_lineEnding.size())));
    m_rowStarted = false;
}

QByteArray CsvWriter::takeContents()
{
    m_contents.truncate(qsizetype(m_size));
    m_size = 0;
    return std::move(m_contents);
}
