#include <cstdio>

#include <gtest/gtest.h>

#include "spreadsheet/Cell.h"
#include "spreadsheet/Formula.h"
#include "spreadsheet/Spreadsheet.h"
#include "tests/spreadsheet/SheetTestSupport.h"

namespace {

// A sheet read from CSV, against
// which formulas are evaluated.
class FormulaSheet : public ::testing::Test
{
protected:
    void load(const QByteArray& csv) { sheet = sheettest::sheetFrom(csv); }

    Cell& cell(const char* reference) { return *sheet->cellAtReference(QString::fromLatin1(reference)); }
    QString display(const char* reference) { return cell(reference).displayValue(sheet.get()); }
    QString value(const char* reference) { return cell(reference).value(); }
    void set(const char* reference, const char* text)
    {
        cell(reference).setValue(QString::fromUtf8(text));
        sheet->refresh();
    }

    std::shared_ptr<Spreadsheet> sheet;
};

} // namespace

TEST(Formula, CatalogueTexts)
{
    const QHash<QString, QString>& formulas = Formula::formulas();
    EXPECT_EQ(formulas.size(), 19);
    for (auto it = formulas.begin(); it != formulas.end(); ++it) {
        EXPECT_TRUE(it.value().startsWith(QStringLiteral("Usage: ") + it.key())) << it.key().toStdString();
        EXPECT_EQ(it.value().count(u'\n'), 1) << it.key().toStdString();
        EXPECT_TRUE(it.value().section(u'\n', 1).startsWith(QStringLiteral("Description: ")));
    }
    EXPECT_EQ(formulas.value(QStringLiteral("IF")),
        QStringLiteral("Usage: IF(A1 > 5, A1 * 1.5, \"too small\") \nDescription: Returns either true or "
                       "false outcome depending on expression condition."));
    EXPECT_EQ(formulas.value(QStringLiteral("COUNT")),
        QStringLiteral("Usage: COUNT(A1:A10) \nDescription: Returns count of non empty cells."));
    EXPECT_EQ(formulas.value(QStringLiteral("TANH")),
        QStringLiteral("Usage: TANH(A1) OR ATAN(25)\nDescription: Returns the tanh of number."));
    EXPECT_EQ(formulas.value(QStringLiteral("EXP")),
        QStringLiteral("Usage: EXP(A1) OR EXP(25)\nDescription: Returns e^x (natural exponent) of x."));
}

TEST(Formula, EvaluateExpressionParseNumberAndBoolean)
{
    const struct
    {
        const char* expression;
        const char* result;
    } expressions[] = {
        {"1 and 0", "0"},
        {"1 xor 1", "0"},
        {"1 != 2", "1"},
        {"2 >= 2", "1"},
        {"1 = 1", "1"},
        {"true or false", "1"},
        {"not 0", "1"},
        {"7/2", "3.500000"},
        {"1,5 + 1", "2.500000"},
        {"1/0", "INVALID"},
        {"2 3", "INVALID"},
        {"é", "INVALID"},
    };
    for (const auto& e : expressions)
        EXPECT_EQ(Formula::evaluateExpression(QString::fromUtf8(e.expression)), QString::fromLatin1(e.result))
            << e.expression;

    EXPECT_EQ(Formula::parseNumber(QString()), 0);
    EXPECT_EQ(Formula::parseNumber(QStringLiteral("abc")), 0);
    EXPECT_EQ(Formula::parseNumber(QStringLiteral("123456789")), 123456789.0);
    EXPECT_EQ(Formula::parseNumber(QStringLiteral("-2.25")), -2.25);
    EXPECT_TRUE(Formula::parseBoolean(QStringLiteral("TRUE")));
    EXPECT_TRUE(Formula::parseBoolean(QStringLiteral("0.5")));
    EXPECT_FALSE(Formula::parseBoolean(QStringLiteral("False")));
    EXPECT_FALSE(Formula::parseBoolean(QStringLiteral("0.000000")));
    EXPECT_FALSE(Formula::parseBoolean(QStringLiteral("abc")));
}

TEST(Formula, AppendReference)
{
    const struct
    {
        const char* reference;
        const char* formula;
        const char* result;
    } cases[] = {
        {"B2", "=", "=B2"},
        {"B2", "=A1", "=A1+B2"},
        {"B2", "=A1*", "=A1*B2"},
        {"B2", "=A1 - ", "=A1 - +B2"},
        {"A1", "=SUM(", "=SUM(A1"},
        {"B5", "=SUM(A1", "=SUM(A1:B5"},
        {"C7", "=SUM(A1:B5", "=SUM(A1:C7"},
        {"C7", "=SUM(A1:", "=SUM(A1:C7"},
        {"C7", "=SUM(A1:B5)", "=SUM(A1:C7"},
        {"C7", "", "C7"},
        {"C7", "abc", "abcC7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Formula::appendReference(QString::fromLatin1(c.reference), QString::fromLatin1(c.formula)),
            QString::fromLatin1(c.result))
            << c.reference << " + " << c.formula;
}

TEST_F(FormulaSheet, CellsShowFormulaResults)
{
    load("1,2,3\n7,,hello\n");
    set("D1", "=SUM(A1:C1)");
    set("D2", "=IF(A2 > 5, A2 * 1.5, \"too small\")");
    set("E1", "=A1+B1*C1");
    set("E2", "=C2");
    set("F1", "=A3");
    set("F2", "=D1 + E1");
    EXPECT_EQ(display("D1"), "6.00");
    EXPECT_EQ(display("D2"), "10.50");
    EXPECT_EQ(display("E1"), "7.00");
    EXPECT_EQ(display("E2"), "INVALID");
    EXPECT_EQ(display("F1"), "0.00");
    EXPECT_EQ(display("F2"), "13.00");
    set("A2", "3");
    EXPECT_EQ(display("D2"), "\"too small\"");
    EXPECT_EQ(display("D1"), "6.00");
}

TEST_F(FormulaSheet, RegionCommasAndReadingsWithoutANumber)
{
    load("7,abc\n");
    // A percentage cell that holds no number reads as 0, as an empty one does.
    cell("B1").setFormat(Cell::Percent);
    set("C1", "=B1+1");
    EXPECT_EQ(display("C1"), "1.00");
    {
        sheettest::RegionScope region("de_DE");
        EXPECT_EQ(Formula::decimalSeparator(), QChar(u','));
        set("C1", "=IF(A1>5,1,2)"); // IF's own commas separate its arguments
        EXPECT_EQ(display("C1"), "1,00");
        set("C1", "=IF(A1>5,(1,5)*2,2)");
        EXPECT_EQ(display("C1"), "3,00");
        set("C1", "=1,5+1");
        EXPECT_EQ(display("C1"), "2,50");
    }
    EXPECT_EQ(Formula::decimalSeparator(), QChar(u'.'));
    set("C1", "=IF(A1>5,1.5,2)");
    EXPECT_EQ(display("C1"), "1.50");
}

// Results that a 32-bit, regex-rewriting engine got wrong, as a sheet shows them.
TEST_F(FormulaSheet, FaultRegressions)
{
    load("123456789,16777216,1,3,\"\"\"x, y\"\"\",text\n");
    const struct
    {
        const char* formula;
        const char* shown;
    } cases[] = {
        {"=SUM(A1:A1)", "123456789.00"}, // doubles, not 123456792
        {"=SUM(B1:C1)", "16777217.00"},
        {"=AVERAGE(A1:C1) * 3", "140234006.00"},
        {"=2147483647 + 1", "2147483648.00"}, // no wrap-around
        {"=65536 * 65536", "4294967296.00"},
        {"=MAX(B2:A2)", "0.00"}, // empty range: 0, not -1e13
        {"=MIN(B2:A2)", "0.00"},
        {"=AVERAGE(C1:D2)", "1.00"}, // empty cells count: (1 + 3) / 4
        {"=IF(D1 > 2, \"big, really\", \"small\")", "\"big, really\""}, // comma in a branch
        {"=SQRT(D1 + 1)", "2.00"}, // an argument may be an expression
        {"=2(3)", "6.00"}, // not 23
        {"=\"A1 stays\"", "\"A1 stays\""}, // quoted text is not rewritten
        {"=E1", "\"x, y\""},
        {"=E1 + 1", "INVALID"},
        {"=F1", "INVALID"}, // a reference brings only a number or a quoted text
        {"=IV1", "INVALID"}, // past the last column
        {"=A1e5", "INVALID"},
        {"=1/0", "INVALID"},
        {"=SQRT(-1)", "INVALID"},
    };
    int row = 1;
    for (const auto& c : cases) {
        Cell* cell = sheet->cellAtRow(row++, 5);
        cell->setValue(QString::fromUtf8(c.formula));
        EXPECT_EQ(cell->displayValue(sheet.get()), QString::fromUtf8(c.shown)) << c.formula;
    }
}

// Every formula on a reference cycle shows "INVALID", whatever is read first,
// and stays so over refreshes; formulas reading a cycle are "INVALID" too.
TEST_F(FormulaSheet, CyclesAreInvalidAndStable)
{
    load("1\n");
    set("B1", "=C1");
    set("C1", "=B1");
    set("D1", "=D1 + 1");
    set("E1", "=F1 + 1");
    set("F1", "=G1 * 2");
    set("G1", "=E1 - A1");
    set("H1", "=E1 + 1");
    set("B2", "=SUM(A2:C2)");
    set("C3", "=A1 + 1");
    set("D3", "=C3 + C3"); // a diamond, no cycle
    const char* order[][9] = {
        {"B1", "C1", "D1", "E1", "F1", "G1", "H1", "B2", "D3"},
        {"H1", "G1", "F1", "E1", "D1", "C1", "B1", "D3", "B2"},
        {"F1", "B2", "C1", "H1", "D3", "D1", "B1", "E1", "G1"},
    };
    for (const auto& references : order) {
        sheet->refresh();
        for (const char* reference : references) {
            if (QByteArray(reference) == "D3")
                EXPECT_EQ(display(reference), "4.00");
            else
                EXPECT_EQ(display(reference), "INVALID") << reference;
        }
    }
    // Breaking the cycle brings the values back.
    set("G1", "=A1");
    EXPECT_EQ(display("H1"), "4.00");
    EXPECT_EQ(display("E1"), "3.00");
}

// Formulas never grow the sheet, also when they reach far beyond it.
TEST_F(FormulaSheet, ReadingNeverGrowsTheSheet)
{
    load("1,2\n3,4\n");
    set("D10", "=A1000 + 1");
    set("E10", "=SUM(A1:B99999)");
    set("F10", "=AVERAGE(A1:B4)");
    set("G10", "=IV1");
    set("H10", "=A123456789 + COUNT(Z50:Z99999)");
    const int rows = sheet->rowCount();
    const int cells = sheet->cellCount(0);
    EXPECT_EQ(display("D10"), "1.00");
    EXPECT_EQ(display("E10"), "10.00");
    EXPECT_EQ(display("F10"), "1.25");
    EXPECT_EQ(display("G10"), "INVALID");
    EXPECT_EQ(display("H10"), "0.00");
    EXPECT_EQ(sheet->rowCount(), rows);
    EXPECT_EQ(sheet->cellCount(0), cells);
}

// A long chain of formulas, read first at its far end, is computed without
// recursing once per cell.
TEST_F(FormulaSheet, LongRunningTotalFromTheBottom)
{
    const int rows = 100000;
    QByteArray csv;
    csv.reserve(rows * 20);
    csv += "1,=A1\n";
    for (int r = 2; r <= rows; ++r)
        csv += "1,=B" + QByteArray::number(r - 1) + "+A" + QByteArray::number(r) + "\n";
    load(csv);
    EXPECT_EQ(cell("B100000").displayValue(sheet.get()), "100000.00");
    EXPECT_EQ(display("B50000"), "50000.00");
    set("A1", "5");
    EXPECT_EQ(display("B100000"), "100004.00");
}

// A chain read first at its far end computes each formula deep in the walk;
// read from its top, each at once. Both readings show the same, whatever
// the formulas hold (functions, ranges, reals, quoted texts, a formula
// that cannot be read), also when a formula in the middle is edited after
// a reading.
TEST_F(FormulaSheet, DeepChainShowsWhatReadingFromTheTopShows)
{
    const int rows = 300;
    const char* forms[] = {
        "=B%1+1",
        "=B%1*1.5-A%2/4",
        "\"=IF(B%1<-1, \"\"never\"\", B%1+2)\"", // a quoted CSV field
        "=SQRT(B%1*B%1)+SUM(A1:A%2)/1000",
        "=-B%1*-1+MAX(A%2:A%2)-COUNT(A1:A3)",
        "=B%1 + 0.25 + (A%2 > 100) - (not 0)",
    };
    QByteArray csv = "1,1\n";
    for (int r = 2; r <= rows; ++r) {
        // The last one cannot be read.
        const QString form = QString::fromLatin1(r == rows ? "=B%1+*%2" : forms[r % std::size(forms)]);
        csv += QByteArray::number(r) + ',' + form.arg(r - 1).arg(r).toUtf8() + '\n';
    }
    auto displays = [&](bool fromTheEnd, const char* edit) {
        load(csv);
        if (fromTheEnd)
            display("B299");
        if (edit) {
            set("B150", edit);
            if (fromTheEnd)
                display("B299");
        }
        QStringList shown;
        for (int r = 1; r <= rows; ++r)
            shown += cell(QStringLiteral("B%1").arg(r).toLatin1().constData()).displayValue(sheet.get());
        return shown;
    };
    for (const char* edit : {static_cast<const char*>(nullptr), "=B149*2+\"x\"", "=B149-7"}) {
        SCOPED_TRACE(edit ? edit : "as read");
        const QStringList deep = displays(true, edit);
        EXPECT_EQ(deep, displays(false, edit));
        EXPECT_EQ(deep.last(), QStringLiteral("INVALID"));
        if (!edit)
            EXPECT_NE(deep[298], QStringLiteral("INVALID"));
    }
}

// A cycle through a whole column, where every cell also reads the cell the
// reading started from: found once per cell, not once per cell and frame.
TEST_F(FormulaSheet, LongCycleWithManyWaysBack)
{
    const int rows = 100000;
    QByteArray csv = "=B100000+1\n";
    for (int r = 2; r <= rows; ++r)
        csv += "=B" + QByteArray::number(r - 1) + "+B100000\n";
    csv.replace("=B", "1,=B");
    load(csv);
    EXPECT_EQ(display("B100000"), "INVALID");
    EXPECT_EQ(display("B1"), "INVALID");
    EXPECT_EQ(display("B50000"), "INVALID");
}

TEST_F(FormulaSheet, StructuralEditsMoveReferences)
{
    load("1,2,=A1+B1\n");
    sheet->insertColumnAt(1);
    EXPECT_EQ(value("D1"), "=A1+C1");
    EXPECT_EQ(display("D1"), "3.00");
    sheet->deleteColumnAt(1);
    EXPECT_EQ(value("C1"), "=A1+B1");

    load("1\n2\n");
    set("A5", "=A1+A2");
    set("A6", "=A1+A10");
    sheet->insertRowAt(0);
    EXPECT_EQ(value("A6"), "=A2+A3"); // each reference moves once
    EXPECT_EQ(value("A7"), "=A2+A11");
    EXPECT_EQ(display("A6"), "3.00");

    load("=SUM($A$1:A3)*2,=AB5\n");
    set("C1", "=IF(A1>0, \"B1\", 1)");
    sheet->insertRowAt(0);
    EXPECT_EQ(value("A2"), "=SUM($A$2:A4)*2");
    EXPECT_EQ(value("B2"), "=AB6");
    // Text between quotation marks is never taken for a reference.
    EXPECT_EQ(value("C2"), "=IF(A2>0, \"B1\", 1)");

    // "$" references move on insertion like relative ones.
    load("1,=$A$1+$A1+A$1\n");
    sheet->insertColumnAt(0);
    sheet->insertRowAt(0);
    EXPECT_EQ(value("C2"), "=$B$2+$B2+B$2");
    EXPECT_EQ(display("C2"), "3.00");

    // A reference to a deleted row stays and names the row that moved up.
    load("1\n2\n=A1+A2\n");
    EXPECT_EQ(display("A3"), "3.00");
    sheet->deleteRowAt(0);
    EXPECT_EQ(value("A2"), "=A1+A1");
    EXPECT_EQ(display("A2"), "4.00"); // refreshed by the edit
}

TEST_F(FormulaSheet, PastingWholeRowsAndColumns)
{
    load("5\n=A1*2\n7\n8\n");
    // Row 2 copied, pasted at row 4.
    sheet->pasteRowAt(3, 1, 1);
    EXPECT_EQ(value("A4"), "=A3*2");
    EXPECT_EQ(value("A5"), "8");
    EXPECT_EQ(display("A4"), "14.00");
    EXPECT_EQ(value("A2"), "=A1*2");

    // Pasting into the copied span copies the original columns.
    load("1,2,3,4\n=A1*10,=B1*10,=C1*10,=D1*10\n");
    sheet->pasteColumnAt(1, 0, 3);
    const char* row1[] = {"1", "1", "2", "3", "2", "3", "4"};
    const char* row2[] = {"10.00", "10.00", "20.00", "30.00", "20.00", "30.00", "40.00"};
    for (int x = 0; x < 7; ++x) {
        EXPECT_EQ(sheet->cellWithinSheet(0, x)->value(), row1[x]) << x;
        EXPECT_EQ(sheet->cellWithinSheet(1, x)->displayValue(sheet.get()), row2[x]) << x;
    }

    // A column copied from the right of the target.
    load("1,2,3\n=A1+1,=B1+1,=C1+$C$1\n");
    sheet->pasteColumnAt(0, 2, 1);
    EXPECT_EQ(value("A2"), "=A1+$D$1");
    EXPECT_EQ(display("A2"), "6.00");
    EXPECT_EQ(value("D2"), "=D1+$D$1");

    // Rows pasted into the copied span.
    load("1\n2\n=A1+A2\n");
    sheet->pasteRowAt(1, 0, 3);
    const char* column[] = {"1", "1", "2", "=A2+A3", "2", "=A1+A5"};
    for (int y = 0; y < 6; ++y)
        EXPECT_EQ(sheet->cellWithinSheet(y, 0)->value(), column[y]) << y;
    EXPECT_EQ(sheet->cellWithinSheet(3, 0)->displayValue(sheet.get()), "3.00");
    EXPECT_EQ(sheet->cellWithinSheet(5, 0)->displayValue(sheet.get()), "3.00");
}

// Edits at the edges of the sheet do nothing harmful.
TEST_F(FormulaSheet, EditsAtTheEdges)
{
    load("=A1\n");
    sheet->deleteRowAt(-1);
    sheet->deleteRowAt(1000);
    sheet->insertRowAt(1000);
    sheet->deleteColumnAt(1000);
    for (int i = 0; i < 26; ++i)
        sheet->deleteColumnAt(0);
    EXPECT_EQ(sheet->cellCount(0), 0);
    while (sheet->rowCount() > 0)
        sheet->deleteRowAt(0);
    sheet->insertRowAt(0);
    sheet->insertColumnAt(0);
    // Nothing copied, or a span before the first row or column.
    sheet->pasteRowAt(0, 0, 0);
    sheet->pasteColumnAt(0, 0, 0);
    sheet->pasteRowAt(0, -1, 1);
    sheet->pasteColumnAt(0, -1, 1);
    EXPECT_EQ(sheet->rowCount(), 1);

    load("1\n");
    sheet->resizeWithX(255, 5);
    sheet->cellWithinSheet(0, 254)->setValue(QStringLiteral("=IU1+A1"));
    sheet->insertColumnAt(0);
    EXPECT_EQ(sheet->cellWithinSheet(0, 255)->value(), "=IV1+B1");
    EXPECT_EQ(sheet->cellWithinSheet(0, 255)->displayValue(sheet.get()), "INVALID");
}

// A cell keeps the number its formula computed, or the number typed, and
// every reader (references, ranges, IF, a chain) takes that number; only the
// display rounds it.
TEST_F(FormulaSheet, FormulasReadTheNumberHeldNotItsDisplay)
{
    load("1,=A1/3,=B1*3\n3000000,=1/A2,=B2*A2\n0.125,=A3*8,\"=IF(B1*3 == 1, 1, 0)\"\n12.6%,=A4*8\n");
    cell("A4").setDecimals(0);
    cell("A3").setDecimals(1);
    sheet->refresh();
    const struct
    {
        const char* reference;
        const char* shown;
    } cases[] = {
        {"B1", "0.33"}, {"C1", "1.00"}, // not 0.99
        {"B2", "0.00"}, {"C2", "1.00"}, // not 0.00
        {"A3", "0.1"}, // shown rounded, read as typed
        {"B3", "1.00"}, {"C3", "1.00"}, {"A4", "13%"}, {"B4", "1.01"}, // 0.126 * 8, not 0.13 * 8
    };
    for (const auto& c : cases)
        EXPECT_EQ(display(c.reference), QString::fromLatin1(c.shown)) << c.reference;

    // Ranges and a chain of references read the same numbers.
    set("D1", "=SUM(B1:B1)*3");
    set("D2", "=AVERAGE(B2:B2)*A2");
    set("D3", "=MAX(B1:B2)*3 + MIN(B2:B2)*A2");
    set("E1", "=B1");
    set("E2", "=E1*3");
    EXPECT_EQ(display("D1"), "1.00");
    EXPECT_EQ(display("D2"), "1.00");
    EXPECT_EQ(display("D3"), "2.00");
    EXPECT_EQ(display("E2"), "1.00");
    // Percentages and currency read the number held, not their display.
    cell("B1").setFormat(Cell::Percent);
    cell("B1").setDecimals(0);
    sheet->refresh();
    EXPECT_EQ(display("B1"), "33%");
    EXPECT_EQ(display("C1"), "1.00");
}

// Sums run in double precision over the numbers held: a running total of
// amounts worked out by formulas stays to the cent, and large integers stay
// whole.
TEST_F(FormulaSheet, RunningTotalsOfComputedAmountsKeepTheirCents)
{
    QByteArray csv;
    double exact = 0;
    for (int r = 1; r <= 3000; ++r) {
        // An amount with a fraction of a cent (shown rounded), its running total
        // by a chain and by a range.
        const QByteArray n = QByteArray::number(r);
        const int cents = (r * 7919) % 100000;
        csv += QByteArray::number(cents) + ",=A" + n + "/300,"
            + (r == 1 ? QByteArray("=B1") : "=C" + QByteArray::number(r - 1) + "+B" + n) + ",=SUM(B$1:B" + n
            + ")\n";
        exact += cents / 300.0;
    }
    load(csv);
    char shown[64];
    std::snprintf(shown, sizeof shown, "%.2f", exact);
    EXPECT_EQ(display("C3000"), QString::fromLatin1(shown));
    EXPECT_EQ(display("D3000"), QString::fromLatin1(shown));

    load("16777216,1,0.1,0.2\n");
    set("E1", "=SUM(A1:B1)");
    set("F1", "=AVERAGE(A1:B1)*2");
    set("G1", "=(C1+D1)*10");
    EXPECT_EQ(display("E1"), "16777217.00");
    EXPECT_EQ(display("F1"), "16777217.00");
    EXPECT_EQ(display("G1"), "3.00");
}

// Totals kept of ranges' first rows, for running totals, are never read
// once a cell in them changed: edits, structural edits, ranges read from
// the bottom and ranges that overlap all show what reading afresh shows.
TEST_F(FormulaSheet, RunningTotalsFollowEveryChange)
{
    QByteArray csv;
    for (int r = 1; r <= 400; ++r) {
        const QByteArray n = QByteArray::number(r);
        csv += n + ",=SUM(A$1:A" + n + "),=AVERAGE(A1:A" + n + "),=COUNT(A$1:B" + n + "),=MAX(B$1:B" + n
            + ")\n";
    }
    const auto expectTotals = [&](double add, const char* what) {
        // Rows from the bottom up, then top down.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < 400; i += 37) {
                const int r = pass == 0 ? 400 - i : i + 1;
                const double sum = r * (r + 1) / 2.0 + add;
                const QByteArray n = QByteArray::number(r);
                char shown[64];
                std::snprintf(shown, sizeof shown, "%.2f", sum);
                EXPECT_EQ(display(("B" + n).constData()), QString::fromLatin1(shown)) << what << " B" << r;
                EXPECT_EQ(display(("E" + n).constData()), QString::fromLatin1(shown)) << what << " E" << r;
                std::snprintf(shown, sizeof shown, "%.2f", 2.0 * r);
                EXPECT_EQ(display(("D" + n).constData()), QString::fromLatin1(shown)) << what << " D" << r;
            }
        }
    };
    load(csv);
    expectTotals(0, "read");
    set("A1", "11"); // the first row of every range
    expectTotals(10, "first row changed");
    // A value stored without a refresh: a formula entered then reads it.
    cell("A200").setValue(QStringLiteral("210"));
    cell("F1").setValue(QStringLiteral("=SUM(A$1:A400)"));
    EXPECT_EQ(display("F1"), "80220.00");
    set("A200", "200");
    set("A1", "1");
    expectTotals(0, "changed back");
    sheet->insertRowAt(100); // an empty row inside every range below
    EXPECT_EQ(display("B401"), "80200.00");
    EXPECT_EQ(display("B100"), "5050.00");
    EXPECT_EQ(display("B102"), "5151.00");
    sheet->deleteRowAt(100);
    expectTotals(0, "row inserted and deleted");
    // AVERAGE over an unreadable cell answers FORMULA, also past kept rows.
    set("A300", "abc");
    cell("A300").setFormat(Cell::Percent);
    sheet->refresh();
    EXPECT_EQ(display("C299"), "150.00");
    EXPECT_EQ(display("C300"), "FORMULA");
    EXPECT_EQ(display("C400"), "FORMULA");
}
