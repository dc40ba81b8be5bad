#include "NumberFormatter.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>

#include <QLocale>

#include <unicode/dcfmtsym.h>
#include <unicode/fmtable.h>
#include <unicode/numberformatter.h>

namespace platform {

namespace {

// Longer texts are not read as numbers: ICU's decimal arithmetic has limits of
// its own and no cell needs more.
constexpr qsizetype MaximumDigits = 400;

icu::UnicodeString toIcu(QStringView text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
}

QString fromIcu(const icu::UnicodeString& text)
{
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

// A number put together from its parts: the sign, the integer digits
// without leading zeros ("0" for none), the separator and the fraction
// without the zeros closing it past `minimum` digits, padded to `minimum`.
std::string printed(bool negative, std::string_view integer, std::string_view fraction, size_t minimum,
    const std::string& separator)
{
    while (fraction.size() > minimum && fraction.back() == '0')
        fraction.remove_suffix(1);
    const size_t firstDigit = std::min(integer.find_first_not_of('0'), integer.size());
    integer.remove_prefix(firstDigit);
    std::string result;
    result.reserve(2 + integer.size() + separator.size() + std::max(fraction.size(), minimum));
    if (negative)
        result += '-';
    if (integer.empty())
        result += '0';
    else
        result += integer;
    if (!fraction.empty() || minimum > 0) {
        result += separator;
        result += fraction;
        result.append(minimum - std::min(minimum, fraction.size()), '0');
    }
    return result;
}

} // namespace

struct NumberFormatter::Icu
{
    std::optional<icu::number::LocalizedNumberFormatter> formatter;
};

NumberFormatter::NumberFormatter(
    const QString& decimalSeparator, int minimumFractionDigits, int maximumFractionDigits)
    : m_separator(decimalSeparator.isEmpty() ? QStringLiteral(".") : decimalSeparator)
    , m_minimumFractionDigits(std::clamp(minimumFractionDigits, 0, 100))
    , m_maximumFractionDigits(std::clamp(maximumFractionDigits, m_minimumFractionDigits, 100))
    , m_separatorUtf8(m_separator.toStdString())
    , m_icu(std::make_unique<Icu>())
{
    UErrorCode status = U_ZERO_ERROR;
    icu::DecimalFormatSymbols symbols(icu::Locale::getRoot(), status);
    symbols.setSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol, toIcu(m_separator));
    symbols.setSymbol(icu::DecimalFormatSymbols::kMonetarySeparatorSymbol, toIcu(m_separator));
    symbols.setSymbol(icu::DecimalFormatSymbols::kMinusSignSymbol, icu::UnicodeString(u"-"));
    m_icu->formatter = icu::number::NumberFormatter::with()
                           .grouping(UNUM_GROUPING_OFF)
                           .precision(icu::number::Precision::minMaxFraction(
                               m_minimumFractionDigits, m_maximumFractionDigits))
                           .roundingMode(UNUM_ROUND_HALFEVEN)
                           .symbols(symbols)
                           .locale(icu::Locale::getRoot());
}

NumberFormatter::~NumberFormatter() = default;

QString NumberFormatter::regionDecimalSeparator()
{
    return regionDecimalSeparatorChar() == ',' ? QStringLiteral(",") : QStringLiteral(".");
}

namespace {

// The region's separator once looked up; 0 before.
std::atomic<char> s_regionSeparator {0};

char separatorOf(const QLocale& locale)
{
    return locale.decimalPoint() == QLatin1String(",") ? ',' : '.';
}

} // namespace

char NumberFormatter::regionDecimalSeparatorChar()
{
    // Cells ask for every number they show, and making a QLocale to ask it
    // takes a lock: the separator is looked up once.
    char separator = s_regionSeparator.load(std::memory_order_relaxed);
    if (!separator) {
        separator = separatorOf(QLocale());
        s_regionSeparator.store(separator, std::memory_order_relaxed);
    }
    return separator;
}

void NumberFormatter::setRegion(const QLocale& locale)
{
    QLocale::setDefault(locale);
    s_regionSeparator.store(separatorOf(locale), std::memory_order_relaxed);
}

std::optional<QString> NumberFormatter::decimal(QStringView text) const
{
    if (text.isEmpty() || text.size() > MaximumDigits)
        return std::nullopt;
    const std::string utf8 = text.toString().toStdString();
    const std::optional<std::string> result = decimal(std::string_view(utf8));
    if (!result)
        return std::nullopt;
    return QString::fromLatin1(result->data(), qsizetype(result->size()));
}

std::optional<std::string> NumberFormatter::decimal(std::string_view text) const
{
    if (text.empty() || text.size() > size_t(MaximumDigits))
        return std::nullopt;
    const std::string& separator = m_separatorUtf8;
    std::string result;
    result.reserve(text.size() + 2);
    size_t i = 0;
    if (text.front() == '-') {
        result += '-';
        ++i;
    }
    size_t point = std::string::npos;
    bool digits = false;
    while (i < text.size()) {
        if (text.compare(i, separator.size(), separator) == 0) {
            if (point != std::string::npos)
                return std::nullopt;
            point = result.size();
            result += '.';
            i += separator.size();
            continue;
        }
        const char c = text[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        digits = true;
        result += c;
        ++i;
    }
    if (!digits)
        return std::nullopt;
    // A digit before and after the point: "5." is "5", "-.5" is "-0.5".
    if (point != std::string::npos && point + 1 == result.size())
        result.pop_back();
    else if (point == 0 || (point == 1 && result.front() == '-'))
        result.insert(point, 1, '0');
    return result;
}

std::optional<double> NumberFormatter::number(QStringView text) const
{
    const std::optional<QString> canonical = decimal(text);
    if (!canonical)
        return std::nullopt;
    return numberFromDecimal(canonical->toStdString());
}

double NumberFormatter::numberFromDecimal(std::string_view canonicalDecimal)
{
    // Correctly rounded, as ICU's decimal quantities convert.
    double value = 0;
    const char* begin = canonicalDecimal.data();
    const char* end = begin + canonicalDecimal.size();
    const auto parsed = std::from_chars(begin, end, value, std::chars_format::fixed);
    if (parsed.ec == std::errc::result_out_of_range) {
        // Too large for a double, or too small: infinity or zero of the sign.
        const bool negative = begin != end && *begin == '-';
        const char* digit = std::find_if(begin, end, [](char c) { return c >= '1' && c <= '9'; });
        const char* point = std::find(begin, end, '.');
        const double magnitude = digit < point ? HUGE_VAL : 0.0;
        return negative ? -magnitude : magnitude;
    }
    return value;
}

QString NumberFormatter::string(double value) const
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::UnicodeString text = m_icu->formatter->formatDouble(value, status).toString(status);
    if (U_FAILURE(status))
        return QString();
    return fromIcu(text);
}

QString NumberFormatter::stringFromDecimal(QStringView canonicalDecimal, int powerOfTen) const
{
    const std::string utf8 = canonicalDecimal.toString().toStdString();
    return QString::fromStdString(stringFromDecimal(std::string_view(utf8), powerOfTen));
}

std::string NumberFormatter::stringFromDecimal(std::string_view canonicalDecimal, int powerOfTen) const
{
    // Exact decimal arithmetic on the digits: the point moved by powerOfTen,
    // then rounded half to even at the maximum fraction digits. The digits
    // are laid out once in a work buffer; typical numbers need no allocation.
    std::string_view text = canonicalDecimal;
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const size_t point = text.find('.');
    const std::string_view integer = text.substr(0, point);
    const std::string_view fraction
        = point == std::string_view::npos ? std::string_view() : text.substr(point + 1);
    if (integer.empty() && fraction.empty())
        return std::string();
    powerOfTen = std::clamp(powerOfTen, -int(MaximumDigits), int(MaximumDigits));
    const size_t kept = std::min(fraction.size(), size_t(m_maximumFractionDigits));
    if (powerOfTen == 0 && fraction.find_first_not_of('0', kept) == std::string_view::npos) {
        // Nothing to move or round: only zeros are cut.
        return printed(
            negative, integer, fraction.substr(0, kept), size_t(m_minimumFractionDigits), m_separatorUtf8);
    }

    // The digits, with zeros before them when the point moves past the first
    // and after them when it moves past the last; one place kept free in
    // front for a carry.
    const long long movedPoint = static_cast<long long>(integer.size()) + powerOfTen;
    const size_t leadingZeros = movedPoint < 0 ? size_t(-movedPoint) : 0;
    const size_t digitCount = leadingZeros + integer.size() + fraction.size();
    size_t pointAt = size_t(std::max(0LL, movedPoint));
    const size_t workSize = 1 + std::max(digitCount, pointAt);
    char stackWork[128];
    std::unique_ptr<char[]> heapWork;
    char* work = stackWork;
    if (workSize > sizeof stackWork) {
        heapWork = std::make_unique<char[]>(workSize);
        work = heapWork.get();
    }
    char* digits = work + 1;
    std::memset(digits, '0', workSize - 1);
    // std::copy, not memcpy: an absent part is an empty view without data.
    std::copy(integer.begin(), integer.end(), digits + leadingZeros);
    std::copy(fraction.begin(), fraction.end(), digits + leadingZeros + integer.size());
    size_t length = std::max(digitCount, pointAt); // digits[0, pointAt) is the integer part

    const size_t maximum = size_t(m_maximumFractionDigits);
    if (length - pointAt > maximum) {
        const size_t cut = pointAt + maximum;
        const char first = digits[cut];
        bool rest = false;
        for (size_t k = cut + 1; k < length && !rest; ++k)
            rest = digits[k] != '0';
        length = cut;
        const char last = length > 0 ? digits[length - 1] : '0';
        const bool up = first > '5' || (first == '5' && (rest || (last - '0') % 2 == 1));
        if (up) {
            // One unit more in the last kept place, carried as far as it goes.
            size_t k = length;
            while (k > 0 && digits[k - 1] == '9')
                digits[--k] = '0';
            if (k > 0) {
                ++digits[k - 1];
            } else {
                *--digits = '1';
                ++length;
                ++pointAt;
            }
        }
    }
    return printed(negative, std::string_view(digits, pointAt),
        std::string_view(digits + pointAt, length - pointAt), size_t(m_minimumFractionDigits),
        m_separatorUtf8);
}

} // namespace platform
