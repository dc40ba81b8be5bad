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
    QString result;
    result.reserve(text.size() + 1);
    qsizetype i = 0;
    if (text.front() == u'-') {
        result.append(u'-');
        ++i;
    }
    bool digits = false;
    bool separator = false;
    while (i < text.size()) {
        if (text.mid(i).startsWith(m_separator)) {
            if (separator)
                return std::nullopt;
            separator = true;
            result.append(u'.');
            i += m_separator.size();
            continue;
        }
        const QChar c = text[i];
        if (c < u'0' || c > u'9')
            return std::nullopt;
        digits = true;
        result.append(c);
        ++i;
    }
    if (!digits)
        return std::nullopt;
    // ICU's decimal reader wants a digit before and after the point.
    const qsizetype point = result.indexOf(u'.');
    if (point >= 0 && point + 1 == result.size())
        result.chop(1);
    if (point == 0 || (point == 1 && result.front() == u'-'))
        result.insert(point, u'0');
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
    const QByteArray ascii = canonicalDecimal.toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    icu::number::LocalizedNumberFormatter formatter = *m_icu->formatter;
    if (powerOfTen != 0)
        formatter = formatter.scale(icu::number::Scale::powerOfTen(powerOfTen));
    const icu::UnicodeString text
        = formatter.formatDecimal(icu::StringPiece(ascii.constData(), int32_t(ascii.size())), status)
              .toString(status);
    if (U_FAILURE(status))
        return QString();
    return fromIcu(text);
}

} // namespace platform
