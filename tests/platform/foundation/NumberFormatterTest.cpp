/*
 * Tests platform::NumberFormatter, which prints doubles and decimal strings with a given separator
 * and minimum and maximum fraction digits. It rounds half to even, never groups, reads back only
 * plain numbers and picks a dot or comma for the region. Two tests hold it against ICU's own
 * formatter configured the same way: one over region locales and fixed digit counts, the other
 * over 20000 random decimal strings with random digit bounds, separators and powers of ten.
 * LocaleScope sets the region for a block and restores the system locale afterwards, so one test's
 * region does not reach the next.
 */
#include <optional>
#include <random>

#include <gtest/gtest.h>

#include <QLocale>

#include <unicode/dcfmtsym.h>
#include <unicode/numberformatter.h>

#include "foundation/NumberFormatter.h"

using platform::NumberFormatter;

namespace {

class LocaleScope
{
public:
    explicit LocaleScope(const QLocale& locale) { NumberFormatter::setRegion(locale); }
    // The destructor restores the region on every exit from the scope, including an ASSERT's early
    // return.
    ~LocaleScope() { NumberFormatter::setRegion(QLocale::system()); }
};

} // namespace

TEST(NumberFormatter, PrintsPlainHalfEven)
{
    // The minimum and maximum fraction digits are both set to digits, so exactly that many are
    // printed.
    struct Case
    {
        double value;
        int digits;
        const char* separator;
        const char* text;
    };
    // 0.125 is exact in binary, so it is a true tie and goes to the even 0.12, while 0.375 goes up
    // to 0.38; ties go to even for negatives too, so -2.5 gives -2, and 1e15 is printed in full.
    const Case cases[] = {
        {0.125, 2, ".", "0.12"}, // exact binary half: to even
        {0.375, 2, ".", "0.38"},
        {2.5, 0, ".", "2"},
        {3.5, 0, ".", "4"},
        {-2.5, 0, ".", "-2"},
        {1234567.891, 2, ",", "1234567,89"}, // never grouped
        {7, 2, ".", "7.00"},
        {1234.567, 2, ",", "1234,57"},
        {1e15, 0, ".", "1000000000000000"},
    };
    for (const Case& c : cases) {
        NumberFormatter formatter(QString::fromLatin1(c.separator), c.digits, c.digits);
        EXPECT_EQ(formatter.string(c.value), QString::fromLatin1(c.text)) << c.value;
    }
    // With no minimum, trailing zeros are dropped and 42 has no separator; 0.123456785 is a tie at
    // its ninth digit and keeps the even 8.
    NumberFormatter upToEight(QStringLiteral("."), 0, 8);
    EXPECT_EQ(upToEight.string(1.5), QStringLiteral("1.5"));
    EXPECT_EQ(upToEight.string(0.123456785), QStringLiteral("0.12345678"));
    EXPECT_EQ(upToEight.string(42), QStringLiteral("42"));
}

TEST(NumberFormatter, PrintsDecimalsExactly)
{
    NumberFormatter two(QStringLiteral("."), 2, 2);
    // A double is taken at its shortest decimal form, so 2.675 is a half.
    EXPECT_EQ(two.string(2.675), QStringLiteral("2.68"));
    EXPECT_EQ(two.stringFromDecimal(u"2.675"), QStringLiteral("2.68"));
    // Here the tie keeps the even 6, where 2.675 above went up from the odd 7.
    EXPECT_EQ(two.stringFromDecimal(u"2.665"), QStringLiteral("2.66"));
    // The second argument is a power-of-ten scale: 2.5 × 10² is 250, padded to the two minimum
    // digits.
    EXPECT_EQ(two.stringFromDecimal(u"2.5", 2), QStringLiteral("250.00"));
    NumberFormatter plain(QStringLiteral("."), 0, 8);
    // More digits than a double holds are printed exactly, because the input is decimal text.
    EXPECT_EQ(plain.stringFromDecimal(u"12345678901234567890.5"), QStringLiteral("12345678901234567890.5"));
    // 250.00 × 10⁻² is 2.5, and with a minimum of 0 the zeros go.
    EXPECT_EQ(plain.stringFromDecimal(u"250.00", -2), QStringLiteral("2.5"));
    EXPECT_EQ(plain.stringFromDecimal(u"5", -2), QStringLiteral("0.05")); // "5%": no fraction part
    EXPECT_EQ(plain.stringFromDecimal(u"5", 3), QStringLiteral("5000"));
    // Leading zeros are dropped.
    EXPECT_EQ(plain.stringFromDecimal(u"007"), QStringLiteral("7"));
}

TEST(NumberFormatter, ReadsOnlyPlainNumbers)
{
    NumberFormatter dot(QStringLiteral("."));
    NumberFormatter comma(QStringLiteral(","));
    struct Case
    {
        const NumberFormatter& formatter;
        const char* text;
        std::optional<double> value;
    };
    // Accepted forms are an optional minus, digits, and at most one of this formatter's
    // separators, with a digit on at least one side of it; plus signs, spaces, exponents, a second
    // separator and parentheses are refused.
    const Case cases[] = {
        {dot, "1.5", 1.5},
        {dot, "-12", -12.0},
        {dot, "5.", 5.0},
        {dot, ".5", 0.5},
        {dot, "-.5", -0.5},
        {dot, "007", 7.0},
        {comma, "1,5", 1.5},
        {comma, "1.5", std::nullopt},
        {dot, "1,234", std::nullopt},
        {dot, "", std::nullopt},
        {dot, "-", std::nullopt},
        {dot, ".", std::nullopt},
        {dot, "-.", std::nullopt},
        {dot, "+5", std::nullopt},
        {dot, " 5", std::nullopt},
        {dot, "5 ", std::nullopt},
        {dot, "1e5", std::nullopt},
        {dot, "1.2.3", std::nullopt},
        {dot, "abc", std::nullopt},
        {dot, "--1", std::nullopt},
        {dot, "(12)", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.formatter.number(QString::fromLatin1(c.text)), c.value) << c.text;
    // decimal gives the normalized text: a missing integer digit is added and a trailing separator
    // with nothing after it is dropped.
    EXPECT_EQ(dot.decimal(u"-.5"), QStringLiteral("-0.5"));
    EXPECT_EQ(comma.decimal(u"12,"), QStringLiteral("12"));
    // Five thousand nines lie beyond any double, and number gives nullopt.
    EXPECT_EQ(dot.number(QString(5000, u'9')), std::nullopt);
}

TEST(NumberFormatter, RegionSeparatorIsDotOrComma)
{
    {
        LocaleScope scope(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(NumberFormatter::regionDecimalSeparator(), QStringLiteral(","));
    }
    {
        LocaleScope scope(QLocale(QLocale::English, QLocale::UnitedStates));
        EXPECT_EQ(NumberFormatter::regionDecimalSeparator(), QStringLiteral("."));
    }
    {
        // Arabic in Egypt writes U+066B, which the sheet does not read.
        LocaleScope scope(QLocale(QLocale::Arabic, QLocale::Egypt));
        // This guard ensures the case really tests the fallback: the locale's own point must not
        // already be a dot.
        ASSERT_NE(QLocale().decimalPoint(), QStringLiteral("."));
        EXPECT_EQ(NumberFormatter::regionDecimalSeparator(), QStringLiteral("."));
    }
}

TEST(NumberFormatter, AgreesWithIcuForRegions)
{
    const char* regions[] = {"en_US", "de_DE", "fr_FR"};
    const double values[]
        = {0, 1, -1, 0.5, 2.5, 0.125, 1234.5678, -98765.4321, 1e9 + 0.005, 3.14159265358979};
    for (const char* region : regions) {
        LocaleScope scope(QLocale(QString::fromLatin1(region)));
        for (int digits = 0; digits <= 8; ++digits) {
            NumberFormatter ours(NumberFormatter::regionDecimalSeparator(), digits, digits);
            // ICU is set up to match: no grouping, exactly digits fraction digits, half-even
            // rounding.
            const auto icu = icu::number::NumberFormatter::withLocale(icu::Locale(region))
                                 .grouping(UNUM_GROUPING_OFF)
                                 .precision(icu::number::Precision::fixedFraction(digits))
                                 .roundingMode(UNUM_ROUND_HALFEVEN);
            for (double value : values) {
                UErrorCode status = U_ZERO_ERROR;
                const icu::UnicodeString expected = icu.formatDouble(value, status).toString(status);
                ASSERT_TRUE(U_SUCCESS(status));
                // A UnicodeString holds UTF-16 units, the same layout as QChar, so its buffer is
                // read without conversion.
                const QString text(reinterpret_cast<const QChar*>(expected.getBuffer()), expected.length());
                EXPECT_EQ(ours.string(value), text) << region << " " << digits << " " << value;
            }
        }
    }
}

TEST(NumberFormatter, DecimalPrintingAgreesWithIcu)
{
    // A fixed seed makes every run check the same cases, so a failure can be reproduced.
    std::mt19937 random(5);
    for (int i = 0; i < 20000; ++i) {
        std::string decimal = random() % 4 == 0 ? "-" : "";
        const int integerDigits = 1 + int(random() % 6);
        for (int k = 0; k < integerDigits; ++k)
            decimal += char('0' + (k == 0 && random() % 2 ? 0 : random() % 10));
        const int fractionDigits = int(random() % 12);
        if (fractionDigits > 0) {
            decimal += '.';
            for (int k = 0; k < fractionDigits; ++k)
                decimal += random() % 3 == 0 ? '5' : char('0' + random() % 10);
        }
        // The minimum ranges over 0–3, the maximum from there to 5 more, and the scale over -2 to
        // 2.
        const int minimum = int(random() % 4);
        const int maximum = minimum + int(random() % 6);
        const int scale = int(random() % 5) - 2;
        const char* separator = random() % 2 ? "." : ",";
        NumberFormatter ours(QString::fromLatin1(separator), minimum, maximum);

        UErrorCode status = U_ZERO_ERROR;
        // Root-locale symbols with only the separator replaced, so ICU prints the same separator
        // as ours.
        icu::DecimalFormatSymbols symbols(icu::Locale::getRoot(), status);
        symbols.setSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol, icu::UnicodeString(separator));
        auto icu = icu::number::NumberFormatter::with()
                       .grouping(UNUM_GROUPING_OFF)
                       .precision(icu::number::Precision::minMaxFraction(minimum, maximum))
                       .roundingMode(UNUM_ROUND_HALFEVEN)
                       .symbols(symbols)
                       .scale(icu::number::Scale::powerOfTen(scale))
                       .locale(icu::Locale::getRoot());
        std::string expected;
        // The decimal is handed to ICU as text, so both sides see the exact digits rather than a
        // double.
        icu.formatDecimal(icu::StringPiece(decimal.c_str()), status).toString(status).toUTF8String(expected);
        ASSERT_TRUE(U_SUCCESS(status));
        ASSERT_EQ(ours.stringFromDecimal(std::string_view(decimal), scale), expected)
            << decimal << " min " << minimum << " max " << maximum << " scale " << scale;
    }
}
