#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include "foundation/PlainTextCodec.h"

// How a CSV file is written: its encoding, separator, line ending and the
// shape of its rows. A file from elsewhere is written back in the form it
// was read in; a new sheet gets this application's own form, every field
// followed by a comma and each row ended by a line feed.
struct CsvForm
{
    platform::PlainTextCodec::Form encoding;
    char separator = ',';
    QByteArray lineEnding = "\n";
    // Every row ends with a separator, which adds no field.
    bool trailingSeparator = true;
    // Without trailing separators: the number of fields every row holding
    // one had, when they all had the same (0 otherwise). Rows are then
    // written to this width, or the sheet's when it is wider.
    size_t sameWidth = 0;
    // Some rows were blank lines, so rows without values are written as
    // blank lines (without trailing separators, rows of the same width
    // stay so: only rows without any value).
    bool blankLines = false;

    bool operator==(const CsvForm&) const = default;

    // The separator, trailing separators and line ending of UTF-8 CSV text,
    // from its first lines. The separator is the one of comma, semicolon and
    // tab that ends every line, or else that splits every line outside
    // quotation marks into the same number of fields, more than one (tab,
    // then semicolon, then comma, when several do); a comma when none does.
    // One that leaves no quotation mark inside a field that does not begin
    // with one is taken before any that does.
    // The line ending is the one the lines end with most.
    static CsvForm detect(QByteArrayView text);
};
