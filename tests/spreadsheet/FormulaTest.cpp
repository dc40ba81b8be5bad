#include <cstdio>
#include <random>

#include <gtest/gtest.h>

#include "SheetTestSupport.h"
#include "spreadsheet/Cell.h"
#include "spreadsheet/Formula.h"
#include "spreadsheet/Spreadsheet.h"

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
    // Each formula entered down a column from (row, column) shows its text.
    struct Shown
    {
        const char* formula;
        const char* shown;
    };
    void expectShown(std::initializer_list<Shown> cases, int row, int column)
    {
        for (const Shown& c : cases) {
            Cell* entered = sheet->cellAtRow(row++, column);
            entered->setValue(QString::fromUtf8(c.formula));
            EXPECT_EQ(entered->displayValue(sheet.get()), QString::fromUtf8(c.shown)) << c.formula;
        }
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

    // A reference to a deleted row fails; the others follow their rows.
    load("1\n2\n=A1+A2\n");
    EXPECT_EQ(display("A3"), "3.00");
    sheet->deleteRowAt(0);
    EXPECT_EQ(value("A2"), "=#REF!+A1");
    EXPECT_EQ(display("A2"), "INVALID"); // refreshed by the edit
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

// IF works out only the branch its condition chooses: a failure in the
// other one (a division by zero, a failed cell or range, a deleted
// reference) is never seen.
TEST_F(FormulaSheet, IfPassesOnOnlyTheChosenBranch)
{
    load("0,5,=1/0\n1,2\n");
    expectShown(
        {
            {"=IF(A1!=0,1/A1,0)", "0.00"},
            {"=IF(A1>0,5/A1,-1)", "-1.00"},
            {"=IF(B1!=0,1/B1,0)", "0.20"},
            {"=IF(A1==0,7,C1)", "7.00"},
            {"=IF(A1!=0,7,C1)", "INVALID"},
            {"=IF(A1>0,SUM(C1:C2),SUM(A1:B2))", "8.00"},
            {"=IF(A1==0,SUM(C1:C2),1)", "INVALID"},
            {"=IF(A1>0,#REF!,3)", "3.00"},
            {"=IF(A1>0,SUM(#REF!),3)", "3.00"},
            {"=IF(A1==0,SUM( #REF! ),3)", "INVALID"},
            {"=IF(C1>0,1,2)", "INVALID"}, // the condition fails
            {"=IF(A1==0,IF(B1<1,1/A1,4),5)+1", "5.00"},
            {"=IF(A1==0,IF(B1>1,1/A1,4),5)+1", "INVALID"},
            {"=IF(A1==0,1,1/A1)*2 + IF(A2==0,1/A1,A2)", "3.00"},
            {"=IF(A1==0,\"none\",B1/A1)", "\"none\""},
        },
        4, 0);
}

// SUM, MIN, MAX and AVERAGE over a range holding a failed formula fail;
// COUNT counts it as the non-empty cell it is. Running totals below a bad
// row fail until it is mended.
TEST_F(FormulaSheet, RangesPassOnTheFailureOfACell)
{
    load("1,=1/0\n2,=B1+1\n");
    expectShown(
        {
            {"=SUM(B1:B2)", "INVALID"},
            {"=MAX(B1:B2)", "INVALID"},
            {"=AVERAGE(B1:B2)", "INVALID"},
            {"=MIN(B1:B2)", "INVALID"},
            {"=COUNT(B1:B2)", "2.00"},
            {"=SUM(A1:A2)", "3.00"},
            {"=SUM(A1:B1)+1", "INVALID"},
            {"=IF(1,SUM(A1:A2),SUM(B1:B2))", "3.00"},
        },
        3, 2);

    QByteArray csv;
    for (int r = 1; r <= 200; ++r) {
        const QByteArray n = QByteArray::number(r);
        csv += (r == 120 ? QByteArray("=1/0") : n) + ",=SUM(A$1:A" + n + ")\n";
    }
    load(csv);
    EXPECT_EQ(display("B119"), "7140.00");
    EXPECT_EQ(display("B120"), "INVALID");
    EXPECT_EQ(display("B200"), "INVALID");
    cell("A120").setValue(QStringLiteral("120"));
    sheet->cellChanged(119, 0);
    EXPECT_EQ(display("B200"), "20100.00");
}

// Deleting a row or column: a range losing its first or last line ends at
// the next one, a range wholly deleted and a reference to a deleted cell
// fail, and stay failed once saved and read again.
TEST_F(FormulaSheet, DeletingShrinksRangesAndFailsReferencesToDeletedCells)
{
    const struct
    {
        const char* csv;
        bool column;
        int deleted;
        const char* reference; // after the delete
        const char* value;
        const char* shown;
    } cases[] = {
        {"1,10\n2,20\n3,30\n4,40\n=SUM(A1:A4),=B4*2\n", false, 3, "A4", "=SUM(A1:A3)", "6.00"},
        {"1,10\n2,20\n3,30\n4,40\n=SUM(A1:A4),=B4*2\n", false, 3, "B4", "=#REF!*2", "INVALID"},
        {"10,=A2*2,=SUM(A1:A2)\n20\n30\n", false, 1, "B1", "=#REF!*2", "INVALID"},
        {"10,=A2*2,=SUM(A1:A2)\n20\n30\n", false, 1, "C1", "=SUM(A1:A1)", "10.00"},
        {"1\n2\n3\n=SUM(A1:A3)\n", false, 0, "A3", "=SUM(A1:A2)", "5.00"},
        {"1\n2\n3\n=SUM(A1:A3)\n", false, 1, "A3", "=SUM(A1:A2)", "4.00"},
        {"1\n2\n3\n=SUM(A$1:$A$3)+A3\n", false, 2, "A3", "=SUM(A$1:$A$2)+#REF!", "INVALID"},
        {"5\n=SUM(A1:A1)+1\n", false, 0, "A1", "=SUM(#REF!)+1", "INVALID"},
        {"5\n=SUM( A1 : A1 )+1\n", false, 0, "A1", "=SUM( #REF! )+1", "INVALID"},
        {"1,2,3,=SUM(A1:C1),=C1+A1\n", true, 2, "C1", "=SUM(A1:B1)", "3.00"},
        {"1,2,3,=SUM(A1:C1),=C1+A1\n", true, 2, "D1", "=#REF!+A1", "INVALID"},
        {"1,2,3,=SUM(A1:C1),=MAX(B1:B1)\n", true, 0, "D1", "=MAX(A1:A1)", "2.00"},
        {"1,2,3,=AVERAGE(B1:C1)\n", true, 1, "C1", "=AVERAGE(B1:B1)", "3.00"},
        {"1\n2\n=\"A2\"\n", false, 1, "A2", "=\"A2\"", "\"A2\""}, // quoted text stays
    };
    for (const auto& c : cases) {
        load(c.csv);
        if (c.column)
            sheet->deleteColumnAt(c.deleted);
        else
            sheet->deleteRowAt(c.deleted);
        EXPECT_EQ(value(c.reference), QString::fromUtf8(c.value)) << c.csv;
        EXPECT_EQ(display(c.reference), QString::fromUtf8(c.shown)) << c.csv;
        load(sheet->csvContents());
        EXPECT_EQ(value(c.reference), QString::fromUtf8(c.value)) << c.csv << " saved and read again";
        EXPECT_EQ(display(c.reference), QString::fromUtf8(c.shown)) << c.csv << " saved and read again";
    }
}

// Numbers compare as a spreadsheet compares them, at 15 significant digits,
// and a result that is 0 at that precision shows as 0, never "-0.00".
TEST_F(FormulaSheet, NumbersCompareAtFifteenDigits)
{
    load("0.1\n0.1\n0.1\n0.1\n0.1\n0.1\n0.1\n0.1\n0.1\n0.1\n");
    expectShown(
        {
            {"=IF(SUM(A1:A10)==1,\"ok\",\"off\")", "\"ok\""},
            {"=IF(0.1+0.2==0.3,\"ok\",\"off\")", "\"ok\""},
            {"=IF(0.1+0.2=0.3,1,0)", "1.00"},
            {"=SUM(A1:A10)-1", "0.00"},
            {"=0.1+0.2-0.3", "0.00"},
            {"=0.1+0.2!=0.3", "0.00"},
            {"=0.1+0.2>0.3", "0.00"},
            {"=0.1+0.2>=0.3", "1.00"},
            {"=0.3<0.1+0.2", "0.00"},
            {"=0.3<=0.1+0.2", "1.00"},
            {"=1.00000000000001>1", "1.00"}, // differs in the 15th digit
            {"=1.000000000000001>1", "0.00"}, // only in the 16th
            {"=1.000000000000001==1", "1.00"},
            {"=100000000000000.2-100000000000000", "0.00"},
            {"=0.5-0.25>0.25", "0.00"},
            {"=-0.001", "0.00"},
            {"=-0.001*100", "-0.10"},
        },
        0, 1);
}

// A change marks for computing again the formulas that read it, through
// references, ranges, running totals and other formulas, and no others;
// what they then show is what a sheet read afresh shows.
TEST_F(FormulaSheet, AChangeRecomputesWhatReadsItAndNothingElse)
{
    QByteArray csv;
    for (int r = 1; r <= 300; ++r) {
        const QByteArray n = QByteArray::number(r);
        csv += n + ",=A" + n + "*2,=SUM(B$1:B" + n + "),\"=IF(C" + n + ">100,C" + n + "/A" + n + ",0)\"," + n
            + ",=E" + n + "+1,=SUM(A" + n + ":B" + n + ")\n";
    }
    load(csv);
    const auto readAll = [&] {
        for (int r = 0; r < 300; ++r)
            for (int c = 0; c < 7; ++c)
                sheet->cellWithinSheet(r, c)->displayValue(sheet.get());
    };
    readAll();
    cell("A150").setValue(QStringLiteral("7"));
    sheet->cellChanged(149, 0);
    const auto stale = [&](const char* reference) { return cell(reference).needsUpdate(); };
    for (const char* reference : {"B150", "C150", "C300", "D150", "D300", "G150"})
        EXPECT_TRUE(stale(reference)) << reference;
    for (const char* reference : {"B149", "C149", "D149", "F150", "G149", "G151", "B151"})
        EXPECT_FALSE(stale(reference)) << reference;
    EXPECT_EQ(display("C300"), "90014.00");

    // Formulas entered since, and a chain through them, follow too.
    cell("H1").setValue(QStringLiteral("=E7*10"));
    sheet->cellChanged(0, 7);
    cell("H2").setValue(QStringLiteral("=SUM(H1:H1)+G3"));
    sheet->cellChanged(1, 7);
    EXPECT_EQ(display("H2"), "79.00");
    cell("E7").setValue(QStringLiteral("1"));
    sheet->cellChanged(6, 4);
    EXPECT_EQ(display("H2"), "19.00");
    EXPECT_FALSE(stale("F8"));
    // A cycle ends.
    cell("I1").setValue(QStringLiteral("=I2"));
    sheet->cellChanged(0, 8);
    cell("I2").setValue(QStringLiteral("=I1+A1"));
    sheet->cellChanged(1, 8);
    cell("A1").setValue(QStringLiteral("3"));
    sheet->cellChanged(0, 0);
    EXPECT_EQ(display("I2"), "INVALID");

    // Random edits, each followed by a read of every cell: the sheet shows
    // what the same cells read afresh show.
    std::mt19937 random(69);
    const char* const formulas[]
        = {"=A%1+1", "=SUM(A$1:A%1)", "=IF(B%1>10,1/(A%1-5),0)", "=C%1*2", "=MAX(A1:B%1)"};
    for (int edit = 0; edit < 60; ++edit) {
        const int r = 1 + int(random() % 300);
        const int c = int(random() % 8);
        QString entry = QString::number(int(random() % 20));
        if (random() % 4 == 0)
            entry
                = QString::fromLatin1(formulas[random() % std::size(formulas)]).arg(1 + int(random() % 300));
        sheet->cellAtRow(r - 1, c)->setValue(entry);
        sheet->cellChanged(r - 1, c);
        readAll();
        const auto fresh = sheettest::sheetFrom(sheet->csvContents());
        for (int row = 0; row < 300; ++row)
            for (int column = 0; column < 8; ++column)
                ASSERT_EQ(sheet->cellWithinSheet(row, column)->displayValue(sheet.get()),
                    fresh->cellWithinSheet(row, column)->displayValue(fresh.get()))
                    << "edit " << edit << ": " << entry.toStdString() << " at row " << r << " column " << c
                    << "; row " << row + 1 << " column " << column;
    }
}

// A sheet large enough to have its index made while it is shown, edited at
// once: a formula stored while the index may still be in the making, and a
// change read through it and through a running total, show what the same
// cells read afresh show. A sheet gone at once leaves nothing running.
TEST_F(FormulaSheet, AnEditRightAfterOpeningFollowsEveryReader)
{
    QByteArray csv;
    for (int r = 1; r <= 12000; ++r) {
        const QByteArray n = QByteArray::number(r);
        csv += n + ",=A" + n + "*2,=SUM(B$1:B" + n + ")\n";
    }
    ASSERT_GT(csv.size(), 256 << 10);
    sheettest::sheetFrom(csv).reset();
    load(csv);
    EXPECT_EQ(display("C12000"), "144012000.00");
    set("D1", "=A12000+C12000");
    sheet->cellChanged(0, 3);
    set("A12000", "1");
    sheet->cellChanged(11999, 0);
    const auto fresh = sheettest::sheetFrom(sheet->csvContents());
    for (const char* reference : {"B12000", "C11999", "C12000", "D1"})
        EXPECT_EQ(display(reference),
            fresh->cellAtReference(QString::fromLatin1(reference))->displayValue(fresh.get()))
            << reference;
    EXPECT_EQ(display("D1"), "143988003.00");
}
