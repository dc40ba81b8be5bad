#pragma once

#include <string_view>

#include <QByteArray>

// Writes CSV rows in UTF-8. Every field is followed by a comma and every row
// ends with ",\n". A value is put between quotation marks (inner ones
// doubled) when reading it back would otherwise change it: it holds a comma,
// a quotation mark or a line break, or begins or ends with a blank.
class CsvWriter
{
public:
    void appendField(std::string_view value);
    void endRow();
    const QByteArray& contents() const { return m_contents; }
    QByteArray takeContents() { return std::move(m_contents); }

    static bool needsQuotes(std::string_view value);

private:
    QByteArray m_contents;
};
