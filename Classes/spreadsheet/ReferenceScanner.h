#pragma once

#include <optional>

#include <QList>
#include <QStringView>

#include "spreadsheet/Pair.h"

// Finds the A1 cell references in a formula. One to two letters name the
// column (A to IU, either case), each part may carry "$", and the row number
// starts with 1 to 9. A letter or "$" that follows a letter or digit never
// starts a reference ("AB5" is column AB, "1e5" and "SUM1" hold none), and
// text between quotation marks is skipped.
class ReferenceScanner
{
public:
    struct Reference
    {
        qsizetype start = 0;
        qsizetype length = 0;
        Pair pair; // with the "$" marks as written
    };

    // Every reference, left to right, not overlapping.
    static QList<Reference> scan(QStringView text);

    // A cell a formula names, or a range: two references joined by ":"
    // (blanks around it allowed). `last` is `first` for a cell.
    struct Operand
    {
        Reference first;
        Reference last;
        bool isRange = false;
    };
    // Every operand, left to right.
    static QList<Operand> operands(QStringView text);
    // The reference that is the whole text, if it is one.
    static std::optional<Pair> parse(QStringView text);
    // The reference that starts exactly at `position`, if one does.
    static std::optional<Reference> referenceAt(QStringView text, qsizetype position);

    // Column index of one or two letters ("A" 0, "AB" 27, "IU" 254), or -1.
    static int columnFromLetters(QStringView letters);
    // Letters of a column index: "A".."Z", then "AA".."IU" and on; "@" when negative.
    static QString lettersFromColumn(int column);
};
