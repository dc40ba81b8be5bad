/*
 * Compiles formula texts with FormulaProgram::compile and a decimal separator, then evaluates them
 * against in-memory readers. The result is text: "3" for an integer, "%f" form for a real, quoted
 * text as written, or "INVALID" or "FORMULA" on failure. FakeSheet hands back display texts by
 * position and counts the reads inside its bounds. KeepingSheet adds a per-row store of range
 * totals so that running totals can build on rows already summed. Tests check inputs() (the cells
 * and ranges a program reads), that reads never pass the sheet, and that short formulas give
 * exactly what the general reading gives. They also check that number text matches printf.
 */
#include <cmath>
#include <cstdio>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "spreadsheet/FormulaProgram.h"
#include "spreadsheet/ReferenceScanner.h"

namespace {

// Display values by position, as Cell::numericDisplayValue would give them.
class FakeSheet : public FormulaProgram::CellReader
{
public:
    // Defaults of 55 rows and 26 columns mean column AB lies outside the sheet unless a test
    // widens it.
    FakeSheet(int rows = 55, int columns = 26)
        : m_rows(rows)
        , m_columns(columns)
    {
    }

    // The key is (row, column), taken as (y, x) from the parsed reference. Passing std::nullopt
    // stores a cell that has no numeric reading at all. ASSERT_TRUE only returns from set, so the
    // test continues after a bad reference.
    void set(const char* reference, std::optional<QString> display)
    {
        const std::optional<Pair> pair = ReferenceScanner::parse(QString::fromLatin1(reference));
        ASSERT_TRUE(pair.has_value()) << reference;
        m_cells[{pair->y(), pair->x()}] = std::move(display);
    }

    int rowCount() override { return m_rows; }
    // Every row reports the same column count.
    int columnCount(int) override { return m_columns; }
    std::optional<QString> numericDisplayValue(int row, int column) override
    {
        // Positions past the sheet read as empty text and are not counted. Tests can therefore
        // bound reads even for ranges that reach far beyond the sheet.
        if (row >= m_rows || column >= m_columns)
            return QString();
        ++reads;
        const auto found = m_cells.find({row, column});
        // An unset cell reads as empty text, while a cell set to nullopt reads as no value.
        return found == m_cells.end() ? std::optional<QString>(QString()) : found->second;
    }

    // Counts reads inside the sheet. The growth and range tests compare it against bounds.
    int reads = 0;

private:
    int m_rows;
    int m_columns;
    std::map<std::pair<int, int>, std::optional<QString>> m_cells;
};

QString run(const QString& formula, FakeSheet& sheet, QChar separator = u'.')
{
    // Compiles and evaluates in one step. A failed compile is still evaluated, and the expected
    // text for such rows is "INVALID".
    return FormulaProgram::compile(formula, separator).evaluate(sheet);
}

struct Case
{
    const char* formula;
    const char* result;
};

void expectAll(FakeSheet& sheet, std::initializer_list<Case> cases, QChar separator = u'.')
{
    for (const Case& c : cases)
        EXPECT_EQ(run(QString::fromUtf8(c.formula), sheet, separator), QString::fromUtf8(c.result))
            << c.formula;
}

} // namespace

// Integer arithmetic stays integer ("1+2" gives "3"), while division and powers give reals ("7/2"
// gives "3.500000", "2^3" gives "8.000000"). Unlike the evaluator beneath, "=" compares here, and
// '%', '<<' and "LN" come back "INVALID".
TEST(FormulaProgram, ArithmeticLogicAndFunctions)
{
    FakeSheet sheet;
    // "3.00" reads as real 3, so SQR(A1) prints as the real "9.000000".
    sheet.set("A1", QStringLiteral("3.00"));
    expectAll(sheet,
        {
            {"1+2", "3"},
            {"7/2", "3.500000"},
            {"2^3", "8.000000"},
            {"2**3", "8.000000"},
            {"(1+2)*3", "9"},
            {"-(1+2)", "-3"},
            {"1 - -2", "3"},
            {"1  +   2", "3"},
            {"2(3)", "6"},
            {"(1)(2)", "2"},
            {"2 SQRT(4)", "4.000000"},
            {"1 and 0", "0"},
            {"1 AND 1", "1"},
            {"1 xor 1", "0"},
            {"1 != 2", "1"},
            {"2 >= 2", "1"},
            {"1 = 1", "1"},
            {"1 == 2", "0"},
            {"true or false", "1"},
            {"not 0", "1"},
            {"not(1)", "0"},
            {"!0 && 1 || 0", "1"},
            {"SQRT(16)", "4.000000"},
            {"sqrt(16)", "4.000000"},
            {"LOG(100)", "2.000000"},
            {"SQR(A1)", "9.000000"},
            {"SQRT(A1+1)", "2.000000"},
            {"SQRT(4)+5", "7.000000"},
            {"EXP(0) * COS(0)", "1.000000"},
            {"5", "5"},
            {"\"some text\"", "\"some text\""},
            {"abc", "INVALID"},
            {"1/0", "INVALID"},
            {"SQRT(-1)", "INVALID"},
            {"LOG(0)", "INVALID"},
            {"1 +", "INVALID"},
            {"(1", "INVALID"},
            {"5.", "INVALID"},
            {"1.2.3", "INVALID"},
            {"7 % 2", "INVALID"},
            {"1 << 2", "INVALID"},
            {"LN(1)", "INVALID"},
            {"SQRT 4", "INVALID"},
            {"\"a\" + 1", "INVALID"},
            {"\"unterminated", "INVALID"},
            {"", "INVALID"},
            {"2147483647 + 1", "2147483648.000000"},
        });
}

TEST(FormulaProgram, References)
{
    // Forty columns put AB inside the sheet for AB12.
    FakeSheet sheet(55, 40);
    sheet.set("A1", QStringLiteral("7.00"));
    // A display that is neither a number nor quoted makes a reference to it "INVALID". Quoted text
    // passes through unchanged, but it cannot take part in arithmetic.
    sheet.set("B2", QStringLiteral("hello"));
    sheet.set("C3", QStringLiteral("\"quoted\""));
    sheet.set("D4", QStringLiteral("INVALID"));
    // A display written without decimals reads as an integer, so A10 * 2 prints "20", while A1
    // ("7.00") gives reals.
    sheet.set("A10", QStringLiteral("10"));
    sheet.set("AB12", QStringLiteral("-.5"));
    expectAll(sheet,
        {
            {"A1", "7.000000"},
            {"a1 * 2", "14.000000"},
            {"$A$1 + A$1 + $A1", "21.000000"},
            {"A10 + A1", "17.000000"},
            {"A10 * 2", "20"},
            {"A2", "0"},
            {"B2", "INVALID"},
            {"C3", "\"quoted\""},
            {"C3 + 1", "INVALID"},
            {"D4", "INVALID"},
            {"AB12 * 4", "-2.000000"},
            {"A1(2)", "14.000000"},
            {"\"A1\"", "\"A1\""},
            {"A1A2", "INVALID"},
            {"2A1", "INVALID"},
            {"1e5", "INVALID"},
            {"IV1", "INVALID"},
            {"A1234567890", "INVALID"},
            {"A0", "INVALID"},
        });
}

// Reading never goes past the sheet: references and ranges beyond it read
// as empty cells, and a range's size, not the sheet's, counts for AVERAGE.
TEST(FormulaProgram, ReadsStayInsideTheSheet)
{
    // A sheet of 3 rows and 2 columns. AVERAGE(A1:A4) is (1 + 2 + 3 + 0) / 4 = 1.5, because the
    // row past the sheet still counts as an empty cell.
    FakeSheet sheet(3, 2);
    sheet.set("A1", QStringLiteral("1.00"));
    sheet.set("A2", QStringLiteral("2.00"));
    sheet.set("A3", QStringLiteral("3.00"));
    expectAll(sheet,
        {
            {"A100 + 1", "1"},
            {"Z5", "0"},
            {"SUM(A1:A999999999)", "6.000000"},
            {"AVERAGE(A1:A4)", "1.500000"},
            {"COUNT(A1:IU100000)", "3.000000"},
            {"MAX(A1:A1000)", "3.000000"},
            {"MIN(A1:A1000)", "0.000000"},
            {"SUM(C1:D3)", "0.000000"},
        });
    // At most 100 reads although the ranges reach 999999999 rows, so reading stops at the sheet's
    // last row.
    EXPECT_LE(sheet.reads, 100);
}

TEST(FormulaProgram, RangeFunctions)
{
    FakeSheet sheet;
    sheet.set("A1", QStringLiteral("1.00"));
    sheet.set("A2", QStringLiteral("2.00"));
    sheet.set("A3", QStringLiteral("3.00"));
    // 123456789 and 16777216 + 1 need more than 24 bits of mantissa, so they come out exact only
    // if sums are kept as doubles.
    sheet.set("B1", QStringLiteral("123456789"));
    sheet.set("C1", QStringLiteral("16777216"));
    sheet.set("C2", QStringLiteral("1"));
    sheet.set("D1", QStringLiteral("-4.00"));
    sheet.set("D2", QStringLiteral("-2.00"));
    sheet.set("E1", QStringLiteral("text"));
    sheet.set("E2", QStringLiteral("5.00"));
    sheet.set("F1", std::nullopt); // a percentage display without a number
    expectAll(sheet,
        {
            {"SUM(A1:A3)", "6.000000"},
            {"sum( A1 : A3 )", "6.000000"},
            {"average(A1:A4)", "1.500000"},
            {"COUNT(A1:A4)", "3.000000"},
            {"MAX(A1:A4)", "3.000000"},
            {"MIN(A1:A4)", "0.000000"},
            {"MAX(D1:D2)", "-2.000000"},
            {"MIN(D1:D2)", "-4.000000"},
            // A range whose second corner comes first holds no cells.
            {"MAX(B1:A1)", "0.000000"},
            {"MIN(B1:A1)", "0.000000"},
            {"SUM(B1:A1)", "0.000000"},
            {"COUNT(A3:A1)", "0.000000"},
            {"AVERAGE(B1:A1)", "INVALID"},
            // Doubles: no rounding to 24 bits.
            {"SUM(B1:B1)", "123456789.000000"},
            {"SUM(C1:C2)", "16777217.000000"},
            // Text reads as 0 and counts.
            {"SUM(E1:E2)", "5.000000"},
            {"COUNT(E1:E2)", "2.000000"},
            {"AVERAGE(E1:E2)", "2.500000"},
            {"SUM(A1:A3) / COUNT(A1:A3)", "2.000000"},
            {"SUM(A1:A3) + A1", "7.000000"},
            // A cell without any numeric reading: AVERAGE fails as a whole.
            {"AVERAGE(F1:F2)", "FORMULA"},
            {"AVERAGE(F1:F2) + A1", "FORMULA"},
            {"SUM(F1:F2)", "0.000000"},
            {"SUM(A1)", "INVALID"},
            {"SUM(A1:)", "INVALID"},
            {"SUM A1:A3", "INVALID"},
            {"DSUM(A1:A3)", "INVALID"},
        });
}

// IF takes exactly three arguments split by commas outside quotes. Any nonzero number counts as
// true, including 0.5, while a quoted condition is "INVALID". Nested IFs are evaluated as ordinary
// arguments.
TEST(FormulaProgram, Conditionals)
{
    FakeSheet sheet;
    sheet.set("A1", QStringLiteral("7.00"));
    sheet.set("A2", QStringLiteral("3.00"));
    expectAll(sheet,
        {
            {"IF(A1 > 5, A1 * 1.5, \"too small\")", "10.500000"},
            {"IF(A2 > 5, A2 * 1.5, \"too small\")", "\"too small\""},
            {"if(1, 2, 3)", "2"},
            {"IF(0, 2, 3)", "3"},
            {"IF(true, \"a, b\", \"c\")", "\"a, b\""},
            {"IF(false, \"a, b\", \"c, d\")", "\"c, d\""},
            {"IF(1, IF(0, 1, 2), 3) + 1", "3"},
            {"IF(0.5, 1, 2)", "1"},
            {"IF(\"x\", 1, 2)", "INVALID"},
            {"IF(1, 2)", "INVALID"},
            {"IF(1, 2, 3, 4)", "INVALID"},
            {"IF(1, , 3)", "INVALID"},
            {"IF((1, 2), 3, 4)", "INVALID"},
            {"1, 2", "INVALID"},
            {"IF 1, 2, 3", "INVALID"},
        });
}

// Where the region writes a decimal comma, displays such as 1,50 are read as
// numbers by references, ranges and typed numbers alike.
TEST(FormulaProgram, RegionDecimalComma)
{
    FakeSheet sheet;
    sheet.set("A1", QStringLiteral("1,50"));
    sheet.set("A2", QStringLiteral("2,50"));
    // With ',' as separator, displays "1,50" and "2,50" read as 1.5 and 2.5. Commas separating
    // IF's arguments are still read as separators.
    expectAll(sheet,
        {
            {"A1 * 2", "3.000000"},
            {"SUM(A1:A2)", "4.000000"},
            {"MAX(A1:A2)", "2.500000"},
            {"AVERAGE(A1:A2)", "2.000000"},
            {"1,5 + 1", "2.500000"},
            {"1.5 + 1", "2.500000"},
            {"IF(A1 > 1, 1, 2)", "1"},
        },
        u',');
    // With "." as the separator a comma is never a decimal point.
    expectAll(sheet, {{"1,5 + 1", "INVALID"}, {"SUM(A1:A2)", "4.000000"}});
}

TEST(FormulaProgram, SlotsNameTheCellsRead)
{
    // Inputs appear in the order of the text, and quoted "D4" is not one of them. Positions are
    // zero-based Pair(x, y): B2:C3 gives (1, 1) to (2, 2), and $AB$12 gives column 27, row 11.
    const FormulaProgram program = FormulaProgram::compile(u"A1 + SUM(B2:C3) * \"D4\" + $AB$12", u'.');
    ASSERT_TRUE(program.isValid());
    ASSERT_EQ(program.inputs().size(), 3u);
    EXPECT_FALSE(program.inputs()[0].isRange);
    EXPECT_EQ(program.inputs()[0].from, Pair(0, 0));
    EXPECT_TRUE(program.inputs()[1].isRange);
    EXPECT_EQ(program.inputs()[1].from, Pair(1, 1));
    EXPECT_EQ(program.inputs()[1].to, Pair(2, 2));
    EXPECT_EQ(program.inputs()[2].from, Pair(27, 11));
    // An operator the formula language lacks makes the whole program invalid.
    EXPECT_FALSE(FormulaProgram::compile(u"A1 ~ B1", u'.').isValid());
}

TEST(FormulaProgram, NumberTextPrintsAsPrintfWould)
{
    // -0.0, 1e300 and 0.1 + 0.2 cover the sign of zero, the longest "%f" text and rounding to six
    // decimals. The expected buffer is 400 chars because 1e300 prints 301 digits before the point.
    const double reals[] = {0.0, -0.0, 1.0, -5.0, 2.5, 1e17, -9.99e17, 1e18, 1e300, 0.1 + 0.2};
    for (double real : reals) {
        char expected[400];
        const int length = std::snprintf(expected, sizeof expected, "%f", real);
        char buffer[FormulaProgram::kNumberTextSize];
        const size_t size = FormulaProgram::numberText(ExpressionEvaluator::Value::fromReal(real), buffer);
        EXPECT_EQ(std::string(buffer, size), std::string(expected, size_t(length))) << real;
    }
    char buffer[FormulaProgram::kNumberTextSize];
    // NaN produces no text: the returned length is 0.
    EXPECT_EQ(FormulaProgram::numberText(ExpressionEvaluator::Value::fromReal(std::nan("")), buffer), 0u);
    const size_t size
        = FormulaProgram::numberText(ExpressionEvaluator::Value::fromInteger(-2147483647 - 1), buffer);
    EXPECT_EQ(std::string(buffer, size), "-2147483648");
}

// Short formulas without blanks ("B7+1") are read by a quicker way than the
// rest; each gives the result and the inputs the general reading gives (which
// the same formula after a blank takes), for either decimal separator.
TEST(FormulaProgram, ShortFormulasReadAsWithBlanks)
{
    FakeSheet sheet(55, 40);
    sheet.set("A1", QStringLiteral("7.00"));
    sheet.set("B2", QStringLiteral("hello"));
    sheet.set("C3", QStringLiteral("\"quoted\""));
    sheet.set("A10", QStringLiteral("-3"));
    sheet.set("AB12", QStringLiteral("0,5"));
    const char* formulas[] = {"A1", "A1+1", "a1*2", "$A$1-A10", "A$1/$A10", "A1^2", "A10-A1",
        "A10+2147483647", "2147483647+1", "-2147483648-1", "A1/0", "0/0", "AB12*4", "IU1+1", "IV1+1", "ZZ1",
        "ABC1", "A0", "A01+1", "A123456789", "A1234567890", "B2+1", "B2", "C3", "C3+1", "A1B2", "A1.5", "1e5",
        "5.", "1.2.3", ".5+A1", ",5+A1", "1,5*2", "1.5*2", "A1**2", "A1*-1", "A1+", "+A1", "A1+B1+C1", "$1",
        "A$", "$$A1", "1", "12345678901234567890", "0.1+0.2", "A1=7", "A1<8", "A1<>1", "A1!=1", "A1&&1",
        "A1%2", "X99999+1"};
    // Both separators run because texts such as "1,5*2" and ",5+A1" read differently under each.
    for (const QChar separator : {QChar(u'.'), QChar(u',')}) {
        for (const char* formula : formulas) {
            const QString text = QString::fromLatin1(formula);
            FormulaProgram quick = FormulaProgram::compile(text, separator);
            // The same formula behind a blank gives the reference result. Every input's token,
            // kind, corners and '$' flags must match, as well as the evaluated text.
            FormulaProgram general = FormulaProgram::compile(u' ' + text, separator);
            const std::string where = std::string(formula) + " separator " + char(separator.unicode());
            EXPECT_EQ(quick.isValid(), general.isValid()) << where;
            ASSERT_EQ(quick.inputs().size(), general.inputs().size()) << where;
            for (size_t i = 0; i < quick.inputs().size(); ++i) {
                const FormulaProgram::Input& a = quick.inputs()[i];
                const FormulaProgram::Input& b = general.inputs()[i];
                EXPECT_EQ(a.token, b.token) << where;
                EXPECT_EQ(a.isRange, b.isRange) << where;
                EXPECT_EQ(a.from, b.from) << where;
                EXPECT_EQ(a.to, b.to) << where;
                EXPECT_EQ(a.from.isXAbsolute(), b.from.isXAbsolute()) << where;
                EXPECT_EQ(a.from.isYAbsolute(), b.from.isYAbsolute()) << where;
            }
            EXPECT_EQ(quick.evaluate(sheet), general.evaluate(sheet)) << where;
        }
    }
}

// A reader that keeps ranges' totals row by row, as the sheet's does.
class KeepingSheet : public FakeSheet
{
public:
    using FakeSheet::FakeSheet;
    // Copies into totals the kept totals for the last row not beyond lastRow and returns that row.
    // When nothing is kept, it returns the row before the range's first. For a range starting at
    // row 0 with five rows kept and lastRow 2, count is 3, totals become rows[2], and the call
    // returns 2.
    int keptTotals(
        const FormulaProgram::Input& input, int lastRow, FormulaProgram::RangeTotals& totals) override
    {
        const auto& rows = m_kept[key(input)];
        const int count = std::min(int(rows.size()), lastRow - input.from.y() + 1);
        if (count <= 0)
            return input.from.y() - 1;
        totals = rows[size_t(count - 1)];
        return input.from.y() + count - 1;
    }
    void keepTotals(
        const FormulaProgram::Input& input, int row, const FormulaProgram::RangeTotals& totals) override
    {
        auto& rows = m_kept[key(input)];
        // Only the row right after the last one kept is appended, so entry i always belongs to row
        // from.y() + i. Any other row is ignored.
        if (size_t(row - input.from.y()) == rows.size())
            rows.push_back(totals);
    }

private:
    static std::pair<int, int> key(const FormulaProgram::Input& input)
    {
        // Ranges with the same first row and the same columns share one entry whatever their last
        // row. That is how A$1:B7 can reuse what A$1:B6 kept. Column numbers below 1000 keep the
        // packed pair unique.
        return {input.from.y(), input.from.x() * 1000 + input.to.x()};
    }
    std::map<std::pair<int, int>, std::vector<FormulaProgram::RangeTotals>> m_kept;
};

// A column of running totals reads each cell once when the reader keeps
// the totals of the rows before (not once for every total below it), and
// every range function answers what reading the range whole answers, in
// whatever order the totals are worked out.
TEST(FormulaProgram, RangesGrowingARowAtATimeReadOnlyWhatTheyAdd)
{
    constexpr int rows = 500;
    FakeSheet whole(rows, 3);
    KeepingSheet keeping(rows, 3);
    for (int r = 1; r <= rows; ++r) {
        const QByteArray reference = "A" + QByteArray::number(r);
        // Values cycle through (r * 37) % 101 - 50 plus .25. A300 is text, which reads as 0.
        const QString value = r == 300 ? QStringLiteral("abc") : QString::number((r * 37) % 101 - 50) + ".25";
        whole.set(reference.constData(), value);
        keeping.set(reference.constData(), value);
    }
    // From row 5 down, every range holds a cell with no reading, so AVERAGE must answer "FORMULA"
    // there while the other functions still give numbers.
    keeping.set("B5", std::nullopt); // a cell without any reading
    whole.set("B5", std::nullopt);
    for (const char* function : {"SUM", "AVERAGE", "MIN", "MAX", "COUNT"}) {
        // Going upward asks for the largest ranges first, before any smaller range has kept its
        // totals.
        for (const bool upward : {false, true}) {
            for (int i = 0; i < rows; ++i) {
                const int r = upward ? rows - i : i + 1;
                const QString formula = QStringLiteral("%1(A$1:B%2)").arg(QLatin1String(function)).arg(r);
                ASSERT_EQ(run(formula, keeping), run(formula, whole)) << formula.toStdString();
            }
        }
    }
    // Each cell of the two columns once for each function, and once more
    // for the ranges read upward before their first rows were kept.
    EXPECT_LE(keeping.reads, 5 * 2 * 2 * rows);
    // Reading every range whole costs 2 * (1 + ... + 500) = 250500 reads per function and
    // direction. That lies far beyond this bound and shows the gap the keeping reader closes.
    EXPECT_GT(whole.reads, 100 * rows);
}
