#pragma once

#include <array>
#include <string_view>

#include <QByteArray>

#include "spreadsheet/CsvForm.h"

// Writes CSV rows in UTF-8 with the form's separator, line ending and
// trailing separators; in this application's own form every field is
// followed by a comma and every row ends with ",\n". A value is put between
// quotation marks (inner ones doubled) when reading it back would otherwise
// change it: it holds the separator, a quotation mark or a line break, or
// begins or ends with a blank; or, so that reading finds the same separator
// again, a separator reading prefers (a tab, or a semicolon in a file of
// commas).
class CsvWriter
{
public:
    CsvWriter();
    explicit CsvWriter(const CsvForm& form);

    // Room for `bytes` more without growing (and copying what is written).
    void reserve(size_t bytes);
    void appendField(std::string_view value);
    void endRow();
    QByteArray takeContents();

    bool needsQuotes(std::string_view value) const;

private:
    // What a byte of a value may call for: nothing, quotation marks, or a
    // closer look (isSpecialAt()).
    // LastQuoted: quoted when it ends the value.
    enum Kind : unsigned char { Ordinary, Quoted, MaybeSpecial, LastQuoted };
    void setKinds();
    char* room(size_t size); // `size` bytes more at the end, to fill

    std::array<unsigned char, 256> m_kinds {};

    char m_separator = ',';
    QByteArray m_lineEnding = "\n";
    bool m_trailingSeparator = true;
    bool m_rowStarted = false;
    QByteArray m_contents; // m_size bytes written, the rest room to fill
    size_t m_size = 0;
};
