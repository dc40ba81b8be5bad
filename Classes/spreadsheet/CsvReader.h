#pragma once

#include <string>
#include <vector>

#include <QByteArray>

// Reads the rows of a CSV file. The bytes are UTF-8 (a leading byte-order
// mark is dropped) or, when they are not valid UTF-8, Latin-1. Rows end at
// any line break outside quotation marks; blank lines give no row; fields are
// split at commas and trimmed of blanks; a quoted field keeps its content
// exactly (doubled quotation marks read as one, line breaks kept); a trailing
// comma adds no field; a quotation mark inside an unquoted field, or one that
// never closes, is an ordinary character.
class CsvReader
{
public:
    explicit CsvReader(const QByteArray& contents);

    // The next row's fields, in UTF-8; false when no row is left.
    bool readRow(std::vector<std::string>& fields);
    bool isLatin1() const { return m_latin1; }

private:
    size_t lineBreakAt(size_t position) const; // its length in bytes, or 0
    size_t blankAt(size_t position) const; // its length in bytes, or 0
    size_t skipBlanks(size_t position) const;
    bool atRowEnd(size_t position) const;
    bool hasClosingQuote(size_t open);
    void readQuoted(std::string& field);
    void readUnquoted(std::string& field);

    QByteArray m_text;
    size_t m_position = 0;
    size_t m_unclosedFrom; // no quotation mark from here on closes
    bool m_latin1 = false;
};
