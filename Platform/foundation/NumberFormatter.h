#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <QString>
#include <QStringView>

class QLocale;

namespace platform {

// Reads and prints numbers in a plain style: no grouping, a given decimal
// separator, minimum and maximum fraction digits, rounding half to even.
// Printing goes through ICU; nothing depends on the C locale. An object is
// immutable once made and may be used from any thread.
class NumberFormatter
{
public:
    explicit NumberFormatter(const QString& decimalSeparator = QStringLiteral("."),
        int minimumFractionDigits = 0, int maximumFractionDigits = 8);
    ~NumberFormatter();

    NumberFormatter(const NumberFormatter&) = delete;
    NumberFormatter& operator=(const NumberFormatter&) = delete;

    // The decimal separator of the user's region (the default QLocale):
    // "." or ","; any other separator falls back to ".". Looked up once: the
    // default locale is set before numbers are shown, as Qt asks, or
    // replaced later through setRegion().
    static QString regionDecimalSeparator();
    static char regionDecimalSeparatorChar();
    // Makes `locale` the default one and its separator the region's.
    static void setRegion(const QLocale& locale);

    QString decimalSeparator() const { return m_separator; }
    int minimumFractionDigits() const { return m_minimumFractionDigits; }
    int maximumFractionDigits() const { return m_maximumFractionDigits; }

    // Reading: an optional leading "-", digits and at most one decimal
    // separator, at least one digit; nothing else. None for any other text.
    std::optional<double> number(QStringView text) const;
    // The same reading, answered exactly as a canonical decimal text ("-12.5",
    // "." as separator) instead of a binary double.
    std::optional<QString> decimal(QStringView text) const;

    // The same on UTF-8 text, for callers that hold their text that way.
    std::optional<std::string> decimal(std::string_view text) const;
    // A canonical decimal text as the nearest double; infinity or zero (of
    // its sign) beyond a double's range.
    static double numberFromDecimal(std::string_view canonicalDecimal);

    QString string(double value) const;
    // Prints a canonical decimal text (as decimal() answers) exactly, without
    // a detour through binary, multiplied by 10^powerOfTen first. The digits
    // are those ICU prints for the same decimal.
    QString stringFromDecimal(QStringView canonicalDecimal, int powerOfTen = 0) const;
    std::string stringFromDecimal(std::string_view canonicalDecimal, int powerOfTen = 0) const;

private:
    struct Icu;
    QString m_separator;
    int m_minimumFractionDigits;
    int m_maximumFractionDigits;
    std::string m_separatorUtf8;
    std::unique_ptr<Icu> m_icu;
};

} // namespace platform
