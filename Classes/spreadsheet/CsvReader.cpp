#include "CsvReader.h"

#include "foundation/TextDecoding.h"

CsvReader::CsvReader(const QByteArray& contents)
{
    QByteArray bytes = contents;
    if (bytes.startsWith("\xEF\xBB\xBF"))
        bytes.remove(0, 3);
    if (platform::TextDecoding::decodeUtf8Strict(bytes)) {
        m_text = bytes;
    } else {
        // Never an empty sheet that a save would write over the file.
        m_text = platform::TextDecoding::decodeLatin1(bytes).toUtf8();
        m_latin1 = true;
    }
    m_unclosedFrom = size_t(m_text.size());
}

size_t CsvReader::lineBreakAt(size_t position) const
{
    const auto size = size_t(m_text.size());
    const auto* text = reinterpret_cast<const unsigned char*>(m_text.constData());
    const unsigned char c = text[position];
    if (c == '\n' || c == '\r' || c == '\v' || c == '\f')
        return 1;
    if (c == 0xC2 && position + 1 < size && text[position + 1] == 0x85)
        return 2; // U+0085
    if (c == 0xE2 && position + 2 < size && text[position + 1] == 0x80
        && (text[position + 2] == 0xA8 || text[position + 2] == 0xA9))
        return 3; // U+2028, U+2029
    return 0;
}

size_t CsvReader::blankAt(size_t position) const
{
    const auto size = size_t(m_text.size());
    const auto* text = reinterpret_cast<const unsigned char*>(m_text.constData());
    const unsigned char c = text[position];
    if (c == ' ' || c == '\t')
        return 1;
    if (c < 0xC2)
        return 0;
    const unsigned char c1 = position + 1 < size ? text[position + 1] : 0;
    const unsigned char c2 = position + 2 < size ? text[position + 2] : 0;
    if (c == 0xC2 && c1 == 0xA0)
        return 2; // no-break space
    if (c == 0xE1 && c1 == 0x9A && c2 == 0x80)
        return 3; // U+1680
    if (c == 0xE2 && c1 == 0x80 && ((c2 >= 0x80 && c2 <= 0x8A) || c2 == 0xAF))
        return 3; // U+2000-U+200A, U+202F
    if (c == 0xE2 && c1 == 0x81 && c2 == 0x9F)
        return 3; // U+205F
    if (c == 0xE3 && c1 == 0x80 && c2 == 0x80)
        return 3; // U+3000
    return 0;
}

size_t CsvReader::skipBlanks(size_t position) const
{
    const auto size = size_t(m_text.size());
    while (position < size) {
        const size_t blank = blankAt(position);
        if (!blank)
            break;
        position += blank;
    }
    return position;
}

bool CsvReader::atRowEnd(size_t position) const
{
    return position >= size_t(m_text.size()) || lineBreakAt(position);
}

bool CsvReader::hasClosingQuote(size_t open)
{
    if (open >= m_unclosedFrom)
        return false;
    const auto size = size_t(m_text.size());
    const char* text = m_text.constData();
    for (size_t i = open + 1; i < size; ++i) {
        if (text[i] != '"')
            continue;
        if (i + 1 < size && text[i + 1] == '"') {
            ++i;
            continue;
        }
        return true;
    }
    // Any later quotation mark would search the same tail in vain.
    m_unclosedFrom = open;
    return false;
}

void CsvReader::readQuoted(std::string& field)
{
    const auto size = size_t(m_text.size());
    const char* text = m_text.constData();
    size_t i = m_position + 1;
    while (i < size) {
        if (text[i] == '"') {
            if (i + 1 < size && text[i + 1] == '"') {
                field += '"';
                i += 2;
                continue;
            }
            ++i;
            break;
        }
        const size_t start = i;
        while (i < size && text[i] != '"')
            ++i;
        field.append(text + start, i - start);
    }
    m_position = skipBlanks(i);
    // Text between the closing mark and the comma is kept, as written.
    std::string rest;
    readUnquoted(rest);
    field += rest;
}

void CsvReader::readUnquoted(std::string& field)
{
    const auto size = size_t(m_text.size());
    const char* text = m_text.constData();
    const size_t start = m_position;
    size_t end = start; // after the last non-blank character
    size_t i = start;
    while (i < size && text[i] != ',' && !lineBreakAt(i)) {
        const size_t blank = blankAt(i);
        if (blank) {
            i += blank;
        } else {
            ++i;
            end = i;
        }
    }
    field.append(text + start, end - start);
    m_position = i;
}

bool CsvReader::readRow(std::vector<std::string>& fields)
{
    fields.clear();
    const auto size = size_t(m_text.size());
    // Blank lines and leading blanks give nothing.
    while (m_position < size) {
        const size_t skip = blankAt(m_position) + lineBreakAt(m_position);
        if (!skip)
            break;
        m_position += skip;
    }
    if (m_position >= size)
        return false;
    for (;;) {
        m_position = skipBlanks(m_position);
        std::string field;
        if (m_position < size && m_text[qsizetype(m_position)] == '"' && hasClosingQuote(m_position))
            readQuoted(field);
        else
            readUnquoted(field);
        fields.push_back(std::move(field));
        if (atRowEnd(m_position))
            break;
        ++m_position; // the comma
        if (atRowEnd(skipBlanks(m_position)))
            break; // a trailing comma adds no field
    }
    if (m_position < size)
        m_position += lineBreakAt(m_position);
    return true;
}
