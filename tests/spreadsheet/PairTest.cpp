/*
 * Checks spreadsheet cell addressing: how A1-style references parse into a zero-based column x and
 * row y with absolute marks and print back, how R[]C[] offsets apply, how whole references are
 * found inside formulas, and how cells and pages map to coordinates. Pair::pairFromReference and
 * ReferenceScanner::parse are checked against each other on the same inputs, and every printed
 * column is read back through the scanner. Geometry tests set widths on a fresh Spreadsheet before
 * measuring, since a cell's position sums the widths of the columns to its left.
 */
#include <gtest/gtest.h>

#include <QHash>

#include "SheetTestSupport.h"
#include "spreadsheet/PageNumber.h"
#include "spreadsheet/Pair.h"
#include "spreadsheet/ReferenceScanner.h"

TEST(Pair, ParsesAndPrintsReferences)
{
    // Each case gives the input text, the expected zero-based column and row, both absolute marks,
    // and the uppercase text referenceValue should print; for example "AB12" is column 26+1=27,
    // row 11.
    struct Case
    {
        const char* text;
        int x;
        int y;
        bool xAbsolute;
        bool yAbsolute;
        const char* printed;
    };
    const Case cases[] = {
        {"b7", 1, 6, false, false, "B7"},
        {"$C$10", 2, 9, true, true, "$C$10"},
        {"C$10", 2, 9, false, true, "C$10"},
        {"$C10", 2, 9, true, false, "$C10"},
        {"AB12", 27, 11, false, false, "AB12"},
        {"ab12", 27, 11, false, false, "AB12"},
        {"Z1", 25, 0, false, false, "Z1"},
        {"AA1", 26, 0, false, false, "AA1"},
        {"AZ3", 51, 2, false, false, "AZ3"},
        {"BA3", 52, 2, false, false, "BA3"},
        {"IU100", 254, 99, false, false, "IU100"},
        {"$IU$65536", 254, 65535, true, true, "$IU$65536"},
        {"A$100", 0, 99, false, true, "A$100"},
    };
    for (const Case& c : cases) {
        const Pair pair = Pair::pairFromReference(QString::fromLatin1(c.text));
        EXPECT_EQ(pair.x(), c.x) << c.text;
        EXPECT_EQ(pair.y(), c.y) << c.text;
        EXPECT_EQ(pair.isXAbsolute(), c.xAbsolute) << c.text;
        EXPECT_EQ(pair.isYAbsolute(), c.yAbsolute) << c.text;
        EXPECT_EQ(pair.referenceValue(), QString::fromLatin1(c.printed)) << c.text;
        // The checked reader agrees on every valid reference.
        const auto checked = ReferenceScanner::parse(QString::fromLatin1(c.text));
        ASSERT_TRUE(checked.has_value()) << c.text;
        EXPECT_EQ(*checked, pair);
        // Equality ignores absolute marks, so the mark is checked on its own.
        EXPECT_EQ(checked->isXAbsolute(), c.xAbsolute);
    }
    // Every column prints as text that reads back to it; none past Z prints "[".
    for (int x = 0; x < 255; ++x) {
        const QString text = Pair(x, 4).referenceValue();
        // '[' follows 'Z' in ASCII, so it is what a letter computed without a carry into the next
        // letter would show.
        EXPECT_FALSE(text.contains(u'[')) << x;
        EXPECT_EQ(ReferenceScanner::parse(text), Pair(x, 4)) << text.toStdString();
    }
}

TEST(Pair, EqualityHashAndCopyIgnoreMarks)
{
    const Pair parsed = Pair::pairFromReference(QStringLiteral("$A$1"));
    EXPECT_EQ(parsed, Pair(0, 0));
    // Marks take no part in the hash, so the marked and the unmarked origin both hash to 0.
    EXPECT_EQ(parsed.hash(), 0u);
    EXPECT_EQ(Pair(0, 0).hash(), 0u);
    EXPECT_EQ(Pair(3, 7).hash(), 3007u);
    // The copy drops the absolute marks, which is why it prints "A1" and not "$A$1".
    const Pair copy = parsed.copy();
    EXPECT_FALSE(copy.isXAbsolute());
    EXPECT_FALSE(copy.isYAbsolute());
    EXPECT_EQ(copy.referenceValue(), QStringLiteral("A1"));
    QHash<Pair, int> pages;
    // A PageNumber key must be found again by an equal Pair, so the two types need to agree on
    // equality and hash.
    pages.insert(PageNumber(2, 1), 5);
    EXPECT_EQ(pages.value(Pair(2, 1)), 5);
}

TEST(Pair, RelativeReferences)
{
    const Pair origin(3, 4);
    // R moves the row y and C moves the column x: from (3,4), R[-1]C[2] gives (3+2, 4-1) = (5,3),
    // and a bare R or C keeps that coordinate.
    EXPECT_EQ(origin.pairFromRelativeReference(QStringLiteral("R[-1]C[2]")), Pair(5, 3));
    EXPECT_EQ(origin.pairFromRelativeReference(QStringLiteral("R[2]C")), Pair(3, 6));
    EXPECT_EQ(origin.pairFromRelativeReference(QStringLiteral("RC[-3]")), Pair(0, 4));
    // Digits outside brackets are expected to leave the origin unchanged.
    EXPECT_EQ(origin.pairFromRelativeReference(QStringLiteral("R1C1")), Pair(3, 4));
    const Pair result = Pair(1, 1).pairFromRelativeReference(QStringLiteral("R[0]C[0]"));
    EXPECT_FALSE(result.isXAbsolute());
}

TEST(ReferenceScanner, FindsOnlyWholeReferences)
{
    struct Case
    {
        const char* formula;
        QStringList references;
    };
    const Case cases[] = {
        {"A1+B2*$C$3", {"A1", "B2", "$C$3"}},
        {"SUM(A1:AB12)", {"A1", "AB12"}},
        {"AB5", {"AB5"}},
        {"ab5+iu9", {"ab5", "iu9"}},
        {"ABC5", {}}, // three letters name no column
        {"IV1+ZZ2", {}}, // past the last column
        {"1e5", {}}, // a letter after a digit
        {"SUM1", {}}, // the end of a word
        {"x$A1", {}}, // glued to a word through "$"
        {"A0+B01", {}}, // rows start at 1
        {"\"A1\"&B2", {"B2"}},
        {"IF(A1>5,\"B2 too\",C3)", {"A1", "C3"}},
        {"A1234567890", {}}, // more rows than a sheet can hold
        {"(A1)-$B$2/c$3", {"A1", "$B$2", "c$3"}},
    };
    for (const Case& c : cases) {
        const QString formula = QString::fromLatin1(c.formula);
        QStringList found;
        // Each result is a start and length within the formula, so the found text keeps its
        // original case, such as "ab5".
        for (const auto& reference : ReferenceScanner::scan(formula))
            found << formula.mid(reference.start, reference.length);
        EXPECT_EQ(found, c.references) << c.formula;
    }
    // The whole text must be a single reference, so a trailing "B" makes parse fail.
    EXPECT_EQ(ReferenceScanner::parse(u"A1B"), std::nullopt);
    EXPECT_EQ(ReferenceScanner::columnFromLetters(u"IU"), 254);
    // "IU" is the last column, 254, and "IV", one past it, gives -1.
    EXPECT_EQ(ReferenceScanner::columnFromLetters(u"IV"), -1);
    EXPECT_EQ(ReferenceScanner::lettersFromColumn(-1), QStringLiteral("@"));
}

TEST(Pair, Geometry)
{
    Spreadsheet sheet(sheettest::sheetUrl());
    sheet.setColumnWidth(0, 100);
    sheet.setColumnWidth(1, 120);
    sheet.setColumnWidth(2, 80);
    // Column 2 starts after columns 0 and 1, at 100+120=220, and its far edge adds its own 80,
    // giving 300.
    EXPECT_EQ(Pair(2, 0).getCoordinateX(sheet), 220);
    EXPECT_EQ(Pair(2, 0).getCoordinateFarX(sheet), 300);
    const Pair none(-1, 5);
    // A negative column measures as 0 while its row still measures: rows are 30 high here, so row
    // 5 spans 150 to 180.
    EXPECT_EQ(none.getCoordinateX(sheet), 0);
    EXPECT_EQ(none.getCoordinateFarX(sheet), 0);
    EXPECT_EQ(none.getCoordinateY(), 150);
    EXPECT_EQ(none.getCoordinateFarY(), 180);
    EXPECT_EQ(Pair(0, -1).getCoordinateY(), 0);
    // Past the definitions, columns continue at the default width.
    EXPECT_EQ(Pair(26, 0).getCoordinateX(sheet), 2600);
    // The first three columns sum to 300 and the rest are 100 each, so column 26 starts at
    // 300+23*100=2600 and column 300 ends at 300+298*100=30100.
    EXPECT_EQ(Pair(300, 0).getCoordinateFarX(sheet), 30100);
}

TEST(PageNumber, ColumnsOfAPage)
{
    Spreadsheet sheet(sheettest::sheetUrl());
    const QRectF frame(0, 0, 600, 400);
    // Both column bounds come from the sheet's column widths, so these results depend on the
    // defaults of a fresh sheet.
    EXPECT_EQ(PageNumber(1, 0).fromColumnForFrame(frame, sheet), 5);
    EXPECT_EQ(PageNumber(1, 0).toColumnForFrame(frame, sheet), 12);
    EXPECT_EQ(PageNumber(5, 0).fromColumnForFrame(frame, sheet), 26);
    EXPECT_EQ(PageNumber(5, 0).toColumnForFrame(frame, sheet), 26);
    const QSizeF tile(600, 400);
    // Negative coordinates fall on no page and map to (-1,-1).
    EXPECT_EQ(PageNumber::pageAtCoordinate(-1, -1, tile), PageNumber(-1, -1));
    // Pages tile by the given size: 1199/600 rounds down to page 1, and page (2,3) starts at
    // 2*600=1200 across and 3*400=1200 down.
    EXPECT_EQ(PageNumber::pageAtCoordinate(1199, 0, tile).x(), 1);
    EXPECT_EQ(PageNumber(2, 3).startCoordinateX(tile.width()), 1200);
    EXPECT_EQ(PageNumber(2, 3).startCoordinateY(tile.height()), 1200);
}
