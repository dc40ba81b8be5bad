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
    QByteArray takeContents();

    static bool needsQuotes(std::string_view value);

private:
    char* room(size_t size); // `size` bytes more at the end, to fill

    QByteArray m_contents; // m_size bytes written, the rest room to fill
    size_t m_size = 0;
};
