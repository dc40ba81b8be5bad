/*
 * Checks how a Cell parses typed entries, shows them under a region, caches and reads formula
 * results, stores values of any length, shifts references and clamps its formatting. It also
 * checks that the EntryPatterns matchers agree with their regular expressions, and how long a
 * replaced formula engine lives. FakeEvaluator and EvaluatorScope stand in for the formula engine:
 * the scope installs a fake through Cell::setFormulaEvaluator and puts the previous engine back
 * when it ends, so a fake is in use only while its scope lives. RegionScope sets the locale that
 * parsing and display follow.
 */
#include <cmath>
#include <random>

#include <gtest/gtest.h>

#include "SheetTestSupport.h"
#include "foundation/RegularExpression.h"
#include "spreadsheet/Cell.h"
#include "spreadsheet/EntryPatterns.h"
#include "spreadsheet/Formula.h"
#include "spreadsheet/FormulaEvaluator.h"
#include "spreadsheet/FormulaProgram.h"

using sheettest::RegionScope;

namespace {

// Answers fixed results, or the display of another cell, in place of the engine.
class FakeEvaluator : public FormulaEvaluator
{
public:
    // Called once for every formula the cell computes. The formula arrives without its leading
    // '=', so "=10/4" is matched as "10/4".
    std::function<QString(const QString&, Cell&)> answer;
    // Counts the evaluations, so tests can see when a cached result is used instead of a new
    // computation.
    int calls = 0;

    // Ignores the sheet pointer and forwards to answer after counting the call.
    QString processFormula(const QString& formula, Cell& cell, Spreadsheet*) override
    {
        ++calls;
        return answer(formula, cell);
    }
};

class EvaluatorScope
{
public:
    // m_previous is filled in the initializer list before the body installs the new engine, so the
    // engine saved is the old one and not the one passed in.
    explicit EvaluatorScope(std::shared_ptr<FormulaEvaluator> evaluator)
        : m_previous(Cell::formulaEvaluator())
    {
        Cell::setFormulaEvaluator(std::move(evaluator));
    }
    ~EvaluatorScope() { Cell::setFormulaEvaluator(m_previous); }

private:
    std::shared_ptr<FormulaEvaluator> m_previous;
};

} // namespace

TEST(Cell, EntryRules)
{
    RegionScope region("en_US");
    struct Case
    {
        const char* entry;
        const char* stored;
        int format;
    };
    // Each case gives the typed entry, the stored value and the resulting format under en_US.
    // Thousands separators go away, while a comma followed by a single digit reads as a decimal
    // point ("1,5" becomes 1.5). A percent is divided by 100, so 250% becomes 2.5. Leading zeros
    // and trailing fraction zeros are dropped. Exponents, a leading plus, a leading space and
    // parentheses keep the entry as Text.
    const Case cases[] = {
        {"1234.567", "1234.567", Cell::Number},
        {"1,234,567", "1234567", Cell::Number},
        {"1,5", "1.5", Cell::Number},
        {"12,345.6", "12345.6", Cell::Number},
        {"-$1,234.50", "-1234.5", Cell::Currency},
        {"$7", "7", Cell::Currency},
        {"250%", "2.5", Cell::Percent},
        {"-.5%", "-0.005", Cell::Percent},
        {"007", "7", Cell::Number},
        {".5", "0.5", Cell::Number},
        {"5.", "5", Cell::Number},
        {"0.123456789", "0.123456789", Cell::Number}, // every digit typed stays
        {"0.000000005", "0.000000005", Cell::Number},
        {"0.123456789012345", "0.123456789012345", Cell::Number},
        {"-0.000000001234", "-0.000000001234", Cell::Number},
        {"1,234.567890123456", "1234.567890123456", Cell::Number},
        {"12.345678901234%", "0.12345678901234", Cell::Percent},
        {"$0.000000001", "0.000000001", Cell::Currency},
        {"734.50", "734.5", Cell::Number}, // zeros closing a fraction go
        {"12.00", "12", Cell::Number},
        {"-0.00", "-0", Cell::Number},
        {"0.1234567800", "0.12345678", Cell::Number},
        {"0007.50", "7.5", Cell::Number},
        {"5%", "0.05", Cell::Percent},
        {"0.5%", "0.005", Cell::Percent},
        {"1200%", "12", Cell::Percent},
        {"-17", "-17", Cell::Number},
        {"12345678901234567890", "12345678901234567890", Cell::Number}, // exact, no binary detour
        {"=A1*2", "=A1*2", Cell::Text},
        {"abc", "abc", Cell::Text},
        {"1e5", "1e5", Cell::Text},
        {"+5", "+5", Cell::Text},
        {" 5", " 5", Cell::Text},
        {"(12)", "(12)", Cell::Text}, // accepted form without a readable number: kept as typed
        {"$(12)", "$(12)", Cell::Text},
        {"(12)%", "(12)%", Cell::Text},
        {".", ".", Cell::Text},
        {"-.", "-.", Cell::Text},
        {"", "", Cell::Text},
        {"\xc3\xa9t\xc3\xa9", "\xc3\xa9t\xc3\xa9", Cell::Text},
    };
    // Beyond parsing, each stored value is entered again to check that it survives unchanged. For
    // example, "250%" stores 2.5, and entering "2.5" gives 2.5 again. Only the value is compared,
    // not the format.
    for (const Case& c : cases) {
        Cell cell;
        cell.setValue(QString::fromUtf8(c.entry));
        EXPECT_EQ(cell.value(), QString::fromUtf8(c.stored)) << c.entry;
        EXPECT_EQ(cell.format(), c.format) << c.entry;
        // Storing is stable: what a sheet writes reads back the same.
        Cell again;
        again.setValue(cell.value());
        EXPECT_EQ(again.value(), cell.value()) << c.entry;
    }
}

TEST(Cell, NumberKeepsPercentOrCurrencyFormat)
{
    // The format is set before a number is entered, and the number keeps it. The stored 5 then
    // shows as 500.00%: it is multiplied by 100 and shown with the default two decimals. Entering
    // text resets the format to Text.
    Cell cell;
    cell.setFormat(Cell::Percent);
    cell.setValue(QStringLiteral("5"));
    EXPECT_EQ(cell.value(), QStringLiteral("5"));
    EXPECT_EQ(cell.format(), Cell::Percent);
    EXPECT_EQ(cell.displayValue(nullptr), QStringLiteral("500.00%"));
    cell.setValue(QStringLiteral("text"));
    EXPECT_EQ(cell.format(), Cell::Text);
}

TEST(Cell, DisplayUnderEachRegion)
{
    struct Case
    {
        const char* entry;
        int decimals;
        const char* dot;
        const char* comma;
        const char* numericDot;
        const char* numericComma;
    };
    // Per case, the columns are the display under a dot region, under a comma region, and
    // numericDisplayValue under each. Currency drops its sign in the numeric display but follows
    // the region's separator. A percent gives the raw stored 2.5 or 0.125 in both regions.
    const Case cases[] = {
        {"", 2, "", "", "", ""},
        {"1234.567", 2, "1234.57", "1234,57", "1234.57", "1234,57"},
        {"250%", 2, "250.00%", "250,00%", "2.5", "2.5"},
        {"$7", 2, "$7.00", "$7,00", "7.00", "7,00"},
        {"0.125", 2, "0.12", "0,12", "0.12", "0,12"},
        {"2.5", 0, "2", "2", "2", "2"},
        {"1234567.5", 1, "1234567.5", "1234567,5", "1234567.5", "1234567,5"},
        {"-3", 3, "-3.000", "-3,000", "-3.000", "-3,000"},
        {"12.5%", 4, "12.5000%", "12,5000%", "0.125", "0.125"},
        {"hello", 2, "hello", "hello", "hello", "hello"},
    };
    for (const char* region : {"en_US", "de_DE"}) {
        RegionScope scope(region);
        // Only de_DE uses the comma columns.
        const bool comma = QString::fromLatin1(region) == QStringLiteral("de_DE");
        for (const Case& c : cases) {
            Cell cell;
            cell.setValue(QString::fromUtf8(c.entry));
            cell.setDecimals(c.decimals);
            EXPECT_EQ(cell.displayValue(nullptr), QString::fromUtf8(comma ? c.comma : c.dot))
                << region << " " << c.entry;
            EXPECT_EQ(
                cell.numericDisplayValue(nullptr), QString::fromUtf8(comma ? c.numericComma : c.numericDot))
                << region << " " << c.entry;
        }
    }
}

TEST(Cell, FormulaResultsAreFormatted)
{
    RegionScope region("en_US");
    auto evaluator = std::make_shared<FakeEvaluator>();
    EvaluatorScope scope(evaluator);
    // The answers are raw engine text. "2.500000" is numeric, so it is shown again with the cell's
    // three decimals. The quoted text comes back exactly as the engine gave it.
    evaluator->answer = [](const QString& formula, Cell&) {
        if (formula == QStringLiteral("10/4"))
            return QStringLiteral("2.500000");
        return QStringLiteral("\"too small\"");
    };
    Cell number;
    number.setValue(QStringLiteral("=10/4"));
    number.setDecimals(3);
    // The format is Text before the first display and Number after it: computing the result sets
    // the format from what the engine returned.
    EXPECT_EQ(number.format(), Cell::Text);
    EXPECT_EQ(number.displayValue(nullptr), QStringLiteral("2.500"));
    EXPECT_EQ(number.format(), Cell::Number);
    Cell text;
    text.setValue(QStringLiteral("=IF(A1>5,1,\"too small\")"));
    EXPECT_EQ(text.displayValue(nullptr), QStringLiteral("\"too small\""));

    // Computed once until marked stale.
    const int calls = evaluator->calls;
    EXPECT_EQ(number.displayValue(nullptr), QStringLiteral("2.500"));
    EXPECT_EQ(evaluator->calls, calls);
    // Marking the cell stale forces exactly one more evaluation on the next display.
    number.setNeedsUpdate();
    EXPECT_EQ(number.displayValue(nullptr), QStringLiteral("2.500"));
    EXPECT_EQ(evaluator->calls, calls + 1);
}

// Formulas read numbers without text: the number held, as typed or as the
// formula computed it, whatever the display rounds it to; a text goes the
// way of the displayed text.
TEST(Cell, FormulaReadingIsTheNumberHeld)
{
    auto evaluator = std::make_shared<FakeEvaluator>();
    EvaluatorScope scope(evaluator);
    // The engine echoes the formula text, so a formula's raw result is the same text as the plain
    // value after its '='.
    evaluator->answer = [](const QString& formula, Cell&) { return formula; };
    const char* values[] = {"5", "0", "-0", "0.5", "-0.125", "123.456", "2.675", "99.995", "0.000000001",
        "2147483647", "-2147483648", "12345678901", "1234567890123456789.5", "abc", "(12)", "\"x\"",
        "INVALID", "6.000000", "-0.000000", "7"};
    for (const char* region : {"en_US", "de_DE"}) {
        RegionScope regionScope(region);
        for (const char* value : values) {
            for (const bool formula : {false, true}) {
                for (int decimals : {0, 2, 8}) {
                    for (int format = 0; format <= 3; ++format) {
                        Cell cell;
                        cell.setValue(
                            (formula ? QStringLiteral("=") : QString()) + QString::fromLatin1(value));
                        cell.setDecimals(decimals);
                        cell.setFormat(format);
                        const std::string where = std::string(region) + " " + value
                            + (formula ? " formula" : "") + " decimals " + std::to_string(decimals)
                            + " format " + std::to_string(format);
                        const Cell::Reading reading = cell.formulaReading(nullptr);
                        // What is held: the stored value, or the formula's raw result.
                        const std::string held = formula ? std::string(value) : cell.valueUtf8();
                        // The expected number comes from FormulaProgram::numberReading on what the
                        // cell holds. A held text with a comma or a leading plus counts as text
                        // even if that reading finds a number. In that case the cell must read
                        // neither as a Number nor as Empty.
                        const Cell::Reading number = FormulaProgram::numberReading(held);
                        if (number.kind != Cell::Reading::Kind::Number || held.find(',') != std::string::npos
                            || held.front() == '+') {
                            // A text: the reader falls back to the displayed text.
                            EXPECT_NE(int(reading.kind), int(Cell::Reading::Kind::Number)) << where;
                            EXPECT_FALSE(reading.kind == Cell::Reading::Kind::Empty) << where;
                            continue;
                        }
                        ASSERT_EQ(int(reading.kind), int(Cell::Reading::Kind::Number)) << where;
                        EXPECT_EQ(reading.real, number.real) << where;
                        EXPECT_EQ(std::signbit(reading.real), std::signbit(number.real)) << where;
                        // isInteger holds only for a whole value within 2147483647 in magnitude
                        // and a cell showing zero decimals. "6.000000" qualifies at zero decimals,
                        // but "-2147483648" does not, because its magnitude is one past the bound.
                        const bool whole
                            = number.real == std::trunc(number.real) && std::abs(number.real) <= 2147483647.0;
                        EXPECT_EQ(reading.isInteger, whole && decimals == 0) << where;
                        if (reading.isInteger)
                            EXPECT_EQ(reading.integer, std::int32_t(number.real)) << where;
                    }
                }
            }
        }
    }
}

// A computed number is shown with the cell's decimals, and formulas read it
// whole, as its canonical text gives it, bit for bit: whether its display
// rounds or not, near the limits of 32 bits and of 15 digits, and for minus
// zero.
TEST(Cell, ComputedNumbersShowRoundedAndReadWhole)
{
    const char* numbers[] = {"20009.000000", "-0.000000", "0", "-5", "7.500000", "0.125000", "2.675000",
        "99.995000", "-0.001000", "1.500000", "2147483647", "-2147483647", "-2147483648", "2147483648",
        "214748364.700000", "123456789012345.000000", "1234567890123456.000000", "0.000000001"};
    for (const char* region : {"en_US", "de_DE"}) {
        RegionScope regionScope(region);
        for (const char* number : numbers) {
            for (int decimals : {0, 2, 8}) {
                for (int format = 0; format <= 3; ++format) {
                    Cell cell;
                    cell.setValue(QStringLiteral("=1"));
                    // takeNeedsUpdate clears the stale mark left by setValue before the result is
                    // put in directly with setFormulaNumber.
                    cell.takeNeedsUpdate();
                    cell.setDecimals(decimals);
                    cell.setFormat(format);
                    cell.setFormulaNumber(number);
                    const std::string where = std::string(region) + " " + number + " decimals "
                        + std::to_string(decimals) + " format " + std::to_string(format);
                    // numericDisplayValue returns an optional; for a computed number it must be
                    // present.
                    const std::optional<QString> text = cell.numericDisplayValue(nullptr);
                    ASSERT_TRUE(text.has_value()) << where;
                    const Cell::Reading expected = FormulaProgram::numberReading(number);
                    const Cell::Reading reading = cell.formulaReading(nullptr);
                    EXPECT_EQ(int(reading.kind), int(expected.kind)) << where;
                    // real is compared exactly, and signbit separately, so "-0.000000" must read
                    // as minus zero and not plus zero.
                    EXPECT_EQ(reading.real, expected.real) << where;
                    EXPECT_EQ(std::signbit(reading.real), std::signbit(expected.real)) << where;
                }
            }
        }
    }
    // In German, "-0.000000" shows without its minus as 0,00. "2.675000" rounds up to 2,68 even
    // though the nearest double to 2.675 lies just below it, and "1.500000" at zero decimals shows
    // 2. Each of these cells ends with Number format.
    RegionScope german("de_DE");
    const struct
    {
        const char* number;
        int decimals;
        const char* shown;
    } shown[] = {{"20009.000000", 2, "20009,00"}, {"-0.000000", 2, "0,00"}, {"0.125000", 2, "0,12"},
        {"2.675000", 2, "2,68"}, {"-5", 0, "-5"}, {"1.500000", 0, "2"}, {"7.500000", 8, "7,50000000"},
        {"123456789012345.000000", 2, "123456789012345,00"}};
    for (const auto& row : shown) {
        Cell cell;
        cell.setValue(QStringLiteral("=1"));
        cell.takeNeedsUpdate();
        cell.setDecimals(row.decimals);
        cell.setFormulaNumber(row.number);
        EXPECT_EQ(cell.cachedDisplayValue(), QString::fromLatin1(row.shown)) << row.number;
        EXPECT_EQ(cell.format(), Cell::Number) << row.number;
    }
}

// Whole numbers, most results of formulas, are stored without their text:
// each shows and reads as its canonical text does, in every format and
// region, near the limits of 32 bits and of 15 significant digits.
TEST(Cell, WholeNumbersStoreAsTheirText)
{
    const std::int64_t numbers[] = {0, 1, -1, 20009, 9999999, -10000000, 2147483647, -2147483647,
        -2147483647 - 1, 2147483648, 99999999999999, -999999999999999, 1000000000000000};
    for (const char* region : {"en_US", "de_DE"}) {
        RegionScope regionScope(region);
        // The separator passed to setFormulaWholeNumber is the region's decimal point, reduced to
        // a single char.
        const char separator = QLocale().decimalPoint() == QLatin1String(",") ? ',' : '.';
        for (const std::int64_t number : numbers) {
            for (int decimals : {0, 2, 8}) {
                for (int format = 0; format <= 3; ++format) {
                    for (const char* fraction : {"", ".000000"}) {
                        const std::string canonical = std::to_string(number) + fraction;
                        const std::string where = std::string(region) + " " + canonical + " decimals "
                            + std::to_string(decimals) + " format " + std::to_string(format);
                        Cell expected;
                        Cell whole;
                        for (Cell* cell : {&expected, &whole}) {
                            cell->setValue(QStringLiteral("=1"));
                            cell->takeNeedsUpdate();
                            cell->setDecimals(decimals);
                            cell->setFormat(format);
                        }
                        expected.setFormulaNumber(canonical);
                        // setFormulaWholeNumber must accept the number only when the format is at
                        // most Number and the digits of its magnitude plus the decimals number 15
                        // or fewer. 99999999999999 has 14 digits, so it is accepted at zero
                        // decimals but not at two (16). 1000000000000000 has 16 digits and is
                        // never accepted.
                        const bool plain = format <= Cell::Number
                            && std::to_string(number < 0 ? -number : number).size() + size_t(decimals) <= 15;
                        // When the number is accepted, the cell must show, format and read exactly
                        // as the same number set through its canonical text, both with and without
                        // the ".000000" fraction. When it is refused, nothing else is compared.
                        EXPECT_EQ(whole.setFormulaWholeNumber(number, separator), plain) << where;
                        if (!plain)
                            continue;
                        EXPECT_EQ(whole.cachedDisplayValue(), expected.cachedDisplayValue()) << where;
                        EXPECT_EQ(whole.format(), expected.format()) << where;
                        const Cell::Reading a = whole.formulaReading(nullptr);
                        const Cell::Reading b = expected.formulaReading(nullptr);
                        EXPECT_EQ(int(a.kind), int(b.kind)) << where;
                        EXPECT_EQ(a.isInteger, b.isInteger) << where;
                        EXPECT_EQ(a.integer, b.integer) << where;
                        EXPECT_EQ(a.real, b.real) << where;
                    }
                }
            }
        }
    }
}

TEST(Cell, FormulaReachingItselfReadsThePreviousResult)
{
    RegionScope region("en_US");
    Cell a;
    Cell b;
    auto evaluator = std::make_shared<FakeEvaluator>();
    EvaluatorScope scope(evaluator);
    // A1 "=B1" and B1 "=A1": an empty display reads as 0.
    evaluator->answer = [&](const QString& formula, Cell&) {
        // The formula names the other cell. That cell's display computes its own formula, which
        // reaches back into the cell still being computed and gets its previous, empty result. The
        // empty result is answered as "0", which then shows as 0.00.
        Cell& other = formula == QStringLiteral("B1") ? b : a;
        const QString shown = other.displayValue(nullptr);
        return shown.isEmpty() ? QStringLiteral("0") : shown;
    };
    a.setValue(QStringLiteral("=B1"));
    b.setValue(QStringLiteral("=A1"));
    EXPECT_EQ(a.displayValue(nullptr), QStringLiteral("0.00"));
    EXPECT_EQ(b.displayValue(nullptr), QStringLiteral("0.00"));
}

TEST(Cell, CopyTakesValueAndColoursOnly)
{
    Cell source;
    source.setValue(QStringLiteral("250%"));
    source.setDecimals(4);
    source.setBoldFont(true);
    source.setItalicFont(true);
    source.setForeground(3);
    source.setBackground(6);
    // The copy keeps the value, bold, italic and both colours, but not the Percent format or the
    // four decimals: it has Number format and two decimals.
    const auto copy = source.copy();
    EXPECT_EQ(copy->value(), QStringLiteral("2.5"));
    EXPECT_EQ(copy->format(), Cell::Number);
    EXPECT_EQ(copy->decimals(), 2);
    EXPECT_TRUE(copy->isBoldFont());
    EXPECT_TRUE(copy->isItalicFont());
    EXPECT_EQ(copy->foreground(), 3);
    EXPECT_EQ(copy->background(), 6);

    // reset brings back the defaults: an empty value, two decimals, no bold and background 0.
    source.reset();
    EXPECT_EQ(source.value(), QString());
    EXPECT_EQ(source.decimals(), 2);
    EXPECT_FALSE(source.isBoldFont());
    EXPECT_EQ(source.background(), 0);
}

TEST(Cell, ValuesKeepEveryByteWhateverTheirLength)
{
    // Short values are kept in the cell itself, numbers of up to 14
    // characters packed, longer ones and formulas out of line: each must
    // give back exactly what was stored, over whatever the cell held before.
    const std::string values[] = {
        "",
        "a",
        "abcdefg",
        "abcdefgh",
        "\xc3\xa9t\xc3\xa9",
        "\xc3\xa9t\xc3\xa9\xc3\xa9",
        std::string("a\0b", 3),
        "1234567",
        "12345678",
        "-1234567.12345",
        "-1234567.123456",
        "12345678901234567890",
        "-0",
        "1-2-3-4-5",
        "...--...",
        "=A1",
        "=SUM(A1:X1)+AVERAGE(B2:B9)",
        std::string(300, 'x'),
    };
    Cell cell;
    // Two passes store every value over every kind of value. The second pass begins with the empty
    // value stored over the 300-character one that ended the first.
    for (int pass = 0; pass < 2; ++pass) {
        for (const std::string& value : values) {
            cell.setValueUtf8(value);
            EXPECT_EQ(cell.valueUtf8(), value) << value;
            EXPECT_EQ(cell.value(), QString::fromUtf8(value.data(), qsizetype(value.size()))) << value;
            EXPECT_EQ(cell.isEmpty(), value.empty()) << value;
            EXPECT_EQ(cell.isFormula(), !value.empty() && value.front() == '=') << value;
        }
    }

    RegionScope region("en_US");
    cell.setValueUtf8("-1234567.12345");
    EXPECT_EQ(cell.displayValue(nullptr), QStringLiteral("-1234567.12"));
    // The display rounds to two decimals, while the formula reading keeps the full stored number.
    EXPECT_EQ(cell.formulaReading(nullptr).real, -1234567.12345);

    // A formula's shown result is kept the same ways.
    cell.setValueUtf8("=A1");
    for (const char* result : {"INVALID", "12345678.50", "1234567890123.50", "a longer text result", "ab"}) {
        // Results of different lengths are stored over each other, and each must come back
        // exactly.
        cell.setFormulaResult(QString::fromUtf8(result));
        EXPECT_EQ(cell.cachedDisplayValue(), QString::fromUtf8(result));
    }
    // and stays with the formula when it is stored again.
    cell.setValueUtf8("=SUM(A1:X1)+AVERAGE(B2:B9)");
    // Storing a new formula keeps the last cached result, "ab", rather than clearing it.
    EXPECT_EQ(cell.cachedDisplayValue(), QStringLiteral("ab"));

    // Saved and read back, a sheet of them gives the same file.
    auto sheet = sheettest::sheetFrom("");
    // Four values go on each row (row i/4, column i%4), so the 18 values fill rows 0 to 4. After
    // saving to CSV and reading back, every value, including the one with a NUL byte, must be the
    // same bytes, and saving again must give an identical file.
    for (size_t i = 0; i < std::size(values); ++i)
        sheet->cellAtRow(int(i / 4), int(i % 4))->setValueUtf8(values[i]);
    const QByteArray saved = sheet->csvContents();
    const auto again = sheettest::sheetFrom(saved);
    for (size_t i = 0; i < std::size(values); ++i)
        EXPECT_EQ(again->cellAtRow(int(i / 4), int(i % 4))->valueUtf8(), values[i]);
    EXPECT_EQ(again->csvContents(), saved);
}

TEST(Cell, ShiftsRelativeReferences)
{
    struct Case
    {
        const char* formula;
        int dx;
        int dy;
        const char* shifted;
    };
    // References marked with $ stay fixed. "=A1" moved up becomes "=A0", and "=IU1" moved right
    // becomes "=IV1", both kept as plain text. A lowercase reference is written in capitals once
    // shifted. The "A1" inside quotes and the number 1e5 are not references and stay as they are.
    const Case cases[] = {
        {"=A1+$B$2", 1, 1, "=B2+$B$2"},
        {"=A1", 0, -1, "=A0"},
        {"=SUM(A1:B3)*$C1+D$4", 2, 3, "=SUM(C4:D6)*$C4+F$4"},
        {"=Z1", 1, 0, "=AA1"},
        {"=AB5", 0, 1, "=AB6"},
        {"=IU1", 1, 0, "=IV1"}, // moved past the last column: no longer a reference
        {"=b2*2", 1, 0, "=C2*2"},
        {"=\"A1\"&A1", 0, 1, "=\"A1\"&A2"},
        {"=1e5+A1", 0, 1, "=1e5+A2"},
    };
    for (const Case& c : cases) {
        Cell cell;
        cell.setValue(QString::fromLatin1(c.formula));
        cell.shiftCellReferencesByX(c.dx, c.dy);
        EXPECT_EQ(cell.value(), QString::fromLatin1(c.shifted)) << c.formula;
    }
    // A value without a leading '=' is not a formula, so shifting leaves it as it is.
    Cell text;
    text.setValue(QStringLiteral("A1"));
    text.shiftCellReferencesByX(1, 1);
    EXPECT_EQ(text.value(), QStringLiteral("A1"));
}

TEST(Cell, FormattingIsClamped)
{
    // Decimals are clamped to 0..8, the foreground colour to at most 7 and the format to at most
    // 3.
    Cell cell;
    cell.setDecimals(12);
    EXPECT_EQ(cell.decimals(), 8);
    cell.setDecimals(-1);
    EXPECT_EQ(cell.decimals(), 0);
    cell.setForeground(9);
    EXPECT_EQ(cell.foreground(), 7);
    cell.setFormat(200);
    EXPECT_EQ(cell.format(), 3);
}

TEST(EntryPatterns, MatchersAgreeWithThePatterns)
{
    const platform::RegularExpression number(EntryPatterns::numberPattern());
    const platform::RegularExpression currency(EntryPatterns::currencyPattern());
    const platform::RegularExpression percent(EntryPatterns::percentPattern());
    ASSERT_TRUE(number.isValid() && currency.isValid() && percent.isValid());
    const std::string alphabet = "-.,$%()0912a ";
    std::mt19937 random(7);
    // 60000 random strings of 0 to 8 characters from the alphabet. The fixed seed makes every run
    // test the same strings.
    for (int i = 0; i < 60000; ++i) {
        std::string text;
        const int length = int(random() % 9);
        for (int k = 0; k < length; ++k)
            text += alphabet[random() % alphabet.size()];
        const QString qtext = QString::fromStdString(text);
        ASSERT_EQ(EntryPatterns::isNumber(text), number.matches(qtext)) << text;
        ASSERT_EQ(EntryPatterns::isCurrency(text), currency.matches(qtext)) << text;
        ASSERT_EQ(EntryPatterns::isPercent(text), percent.matches(qtext)) << text;
    }
}

// A formula engine replaced is freed once no cell can still be in it, also
// when it was replaced while a formula was being computed with it.
TEST(Cell, ReplacedFormulaEnginesAreFreed)
{
    // The weak pointers show whether each engine has been freed without keeping it alive.
    std::weak_ptr<FormulaEvaluator> replacedInside;
    std::weak_ptr<FormulaEvaluator> replacedAfter;
    {
        auto first = std::make_shared<FakeEvaluator>();
        auto second = std::make_shared<FakeEvaluator>();
        replacedInside = first;
        replacedAfter = second;
        EvaluatorScope scope(first);
        // The engine is replaced while it computes: it stays until it is done.
        first->answer = [&, second](const QString&, Cell&) {
            Cell::setFormulaEvaluator(second);
            EXPECT_FALSE(replacedInside.expired());
            return QStringLiteral("1");
        };
        second->answer = [](const QString&, Cell&) { return QStringLiteral("2"); };
        // After these resets, first is held only by the installed engine slot, and second only by
        // first's answer.
        first.reset();
        second.reset();
        Cell cell;
        cell.setValue(QStringLiteral("=A1"));
        // first gives "1", shown as 1.00. Once the call returns, nothing holds first, so it has
        // been freed.
        EXPECT_EQ(cell.displayValue(nullptr), QStringLiteral("1.00"));
        EXPECT_TRUE(replacedInside.expired());
        cell.setNeedsUpdate();
        EXPECT_EQ(cell.displayValue(nullptr), QStringLiteral("2.00"));
    }
    // When the scope ends, the previous engine goes back in and the last reference to second is
    // dropped.
    EXPECT_TRUE(replacedAfter.expired());
}
