#pragma once

#include <deque>
#include <string>
#include <string_view>
#include <vector>

#include <array>

#include <QByteArray>
#include <QString>

#include "spreadsheet/CsvForm.h"

// Reads the rows of a CSV file. The bytes are read as the text editor reads
// them (a byte-order mark, valid UTF-8, a charset ICU detects, else code
// page 1252; in UTF-8, a byte that begins no valid sequence is read on its
// own as code page 1252), and the separator and the rest of the file's form
// as CsvForm::detect() finds them. Rows end at any line break outside
// quotation marks (CR LF is one); a blank line is a row without fields;
// fields are split at the separator and trimmed of blanks; a quoted field
// keeps its content exactly (doubled quotation marks read as one, line
// breaks kept); a trailing separator adds no field; a quotation mark inside
// an unquoted field, or one that never closes, is an ordinary character. A
// row of more than MaximumFields fields or MaximumRowBytes bytes stops the
// reading: readRow() answers false and beyondBounds() tells which bound the
// file passed.
class CsvReader
{
public:
    static constexpr size_t MaximumFields = 65536;
    static constexpr size_t MaximumRowBytes = size_t(64) << 20;
    enum class Bound { None, Fields, RowBytes };

    explicit CsvReader(const QByteArray& contents);
    // Reads the rows of the other reader's text that begin at or after `from`
    // and before `to`, each row whole even when it runs past `to`.
    CsvReader(const CsvReader& whole, size_t from, size_t to);

    // The next row's fields, in UTF-8; false when no row is left.
    bool readRow(std::vector<std::string>& fields);
    // The same as views, which stay valid as long as the reader lives.
    bool readRow(std::vector<std::string_view>& fields);
    // Whether the row last read ended with a separator.
    bool endedWithSeparator() const { return m_endedWithSeparator; }
    // Which bound the row that stopped the reading passed.
    Bound beyondBounds() const { return m_beyond; }
    // The user's description of a bound passed, e.g. "a line holds more than
    // 65536 fields".
    static QString describe(Bound bound);

    size_t size() const { return m_size; }
    // The file's form, as read.
    const CsvForm& form() const { return m_form; }
    // Where the next row begins; at the end of a ranged reader, where the
    // row after its last one would begin.
    size_t nextRowStart();
    // The position just past the first line feed at or after `position`.
    size_t lineStartAfter(size_t position) const;

    // The line break at `position` of UTF-8 text, as rows end at it (LF,
    // CR, CR LF, VT, U+0085, U+2028, U+2029): its length in bytes, 0 for none.
    static size_t lineBreakIn(std::string_view text, size_t position);
    // The blank there, as fields are trimmed of it (a space, a tab or a
    // Unicode space): its length in bytes, 0 for none.
    static size_t blankIn(std::string_view text, size_t position);

private:
    unsigned char kindOf(char c) const { return m_kinds[static_cast<unsigned char>(c)]; }
    size_t lineBreakAt(size_t position) const; // its length in bytes, or 0
    size_t blankAt(size_t position) const; // its length in bytes, or 0
    size_t skipBlanks(size_t position) const;
    bool atRowEnd(size_t position) const;
    bool hasClosingQuote(size_t open);
    std::string_view readQuoted();
    std::string_view readUnquoted();

    QByteArray m_text; // UTF-8
    CsvForm m_form;
    std::array<unsigned char, 256> m_kinds; // what each byte can begin
    const char* m_data; // m_text's bytes
    size_t m_size;
    size_t m_position = 0;
    size_t m_end; // no row begins at or past this
    size_t m_unclosedFrom; // every run of quotation marks past this is of even length
    std::deque<std::string> m_unescaped; // quoted fields that their bytes do not spell
    Bound m_beyond = Bound::None;
    bool m_endedWithSeparator = false;
};
