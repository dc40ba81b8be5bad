#include "NumberFormatter.h"

#include <algorithm>
#include <cmath>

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

// Adds one to a run of decimal digits; answers whether it carried out of it.
bool addOne(std::string& digits)
{
    for (size_t k = digits.size(); k-- > 0;) {
        if (digits[k] != '9') {
            ++digits[k];
            return false;
        }
        digits[k] = '0';
    }
    return true;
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
    const QString separator = QLocale().decimalPoint();
    if (separator == QLatin1String(","))
        return separator;
    return QStringLiteral(".");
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
    const QByteArray ascii = canonical->toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    icu::Formattable value;
    value.setDecimalNumber(icu::StringPiece(ascii.constData(), int32_t(ascii.size())), status);
    if (U_FAILURE(status))
        return std::nullopt;
    const double result = value.getDouble(status);
    if (U_FAILURE(status))
        return std::nullopt;
    return result;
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
    // then rounded half to even at the maximum fraction digits.
    std::string_view text = canonicalDecimal;
    const bool negative = !text.empty() && text.front() == '-';
    if (negative)
        text.remove_prefix(1);
    const size_t point = text.find('.');
    std::string integer(text.substr(0, point));
    std::string fraction(point == std::string_view::npos ? std::string_view() : text.substr(point + 1));
    if (integer.empty() && fraction.empty())
        return std::string();
    powerOfTen = std::clamp(powerOfTen, -int(MaximumDigits), int(MaximumDigits));
    if (powerOfTen > 0) {
        fraction.append(size_t(std::max(0, powerOfTen - int(fraction.size()))), '0');
        integer += fraction.substr(0, size_t(powerOfTen));
        fraction.erase(0, size_t(powerOfTen));
    } else if (powerOfTen < 0) {
        const auto shift = size_t(-powerOfTen);
        integer.insert(0, shift > integer.size() ? shift - integer.size() : 0, '0');
        fraction.insert(0, integer.substr(integer.size() - shift));
        integer.erase(integer.size() - shift);
    }
    const size_t maximum = size_t(m_maximumFractionDigits);
    if (fraction.size() > maximum) {
        const char first = fraction[maximum];
        const bool rest = fraction.find_first_not_of('0', maximum + 1) != std::string::npos;
        fraction.resize(maximum);
        char last = maximum > 0 ? fraction.back() : (integer.empty() ? '0' : integer.back());
        const bool up = first > '5' || (first == '5' && (rest || (last - '0') % 2 == 1));
        // One unit more in the last kept place, carried into the integer.
        if (up && addOne(fraction) && addOne(integer))
            integer.insert(0, 1, '1');
    }
    while (fraction.size() > size_t(m_minimumFractionDigits) && fraction.back() == '0')
        fraction.pop_back();
    fraction.append(
        size_t(m_minimumFractionDigits) - std::min(fraction.size(), size_t(m_minimumFractionDigits)), '0');
    const size_t firstDigit = integer.find_first_not_of('0');
    integer = firstDigit == std::string::npos ? std::string("0") : integer.substr(firstDigit);
    std::string result;
    result.reserve(integer.size() + fraction.size() + 1 + m_separatorUtf8.size());
    if (negative)
        result += '-';
    result += integer;
    if (!fraction.empty()) {
        result += m_separatorUtf8;
        result += fraction;
    }
    return result;
}

} // namespace platform
