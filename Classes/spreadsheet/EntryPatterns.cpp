/*
 * Recognises the three forms a cell entry can take: plain numbers, currency and percentages. The
 * pattern functions return them as regular-expression strings, and the is-functions match text
 * directly. The matchers share small helpers for a fraction, for a run of digits with commas and
 * an optional decimal part, and for such a run in parentheses. Each matcher strips its own leading
 * minus, dollar sign or trailing percent sign, then hands the rest to those helpers.
 */
#include "EntryPatterns.h"

#include "spreadsheet/AsciiCharacters.h"

QString EntryPatterns::numberPattern()
{
    return QStringLiteral(
        "^(([-]?[.][0-9]*)|([-]?[0-9]+[0-9,]*[.]?[0-9]*)|(\\([0-9]+[0-9,]*[.]?[0-9]*\\)))$");
}

QString EntryPatterns::currencyPattern()
{
    return QStringLiteral(
        "^(([-]?\\$[.][0-9]*)|([-]?\\$[0-9]+[0-9,]*[.]?[0-9]*)|(\\$\\([0-9]+[0-9,]*[.]?[0-9]*\\)))$");
}

QString EntryPatterns::percentPattern()
{
    return QStringLiteral(
        "^(([-]?[.][0-9]*%)|([-]?[0-9]+[0-9,]*[.]?[0-9]*[%%])|(\\([0-9]+[0-9,]*[.]?[0-9]*\\))[%%])$");
}

namespace {

// [.][0-9]*
bool isFraction(std::string_view text)
{
    if (text.empty() || text.front() != '.')
        return false;
    for (char c : text.substr(1)) {
        if (!ascii::isDigit(c))
            return false;
    }
    return true;
}

// [0-9]+[0-9,]*[.]?[0-9]*
bool isDigits(std::string_view text)
{
    if (text.empty() || !ascii::isDigit(text.front()))
        return false;
    // Commas are accepted anywhere after the first digit, so "1,,2" and "12," both match; only the
    // first character must be a digit.
    size_t i = 1;
    while (i < text.size() && (ascii::isDigit(text[i]) || text[i] == ','))
        ++i;
    if (i < text.size() && text[i] == '.')
        ++i;
    while (i < text.size() && ascii::isDigit(text[i]))
        ++i;
    return i == text.size();
}

// \([0-9]+[0-9,]*[.]?[0-9]*\)
bool isParenthesised(std::string_view text)
{
    return text.size() >= 2 && text.front() == '(' && text.back() == ')'
        && isDigits(text.substr(1, text.size() - 2));
}

// [-]?[.][0-9]* or [-]?[0-9]+[0-9,]*[.]?[0-9]*
bool isSignedNumber(std::string_view text)
{
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    return isFraction(text) || isDigits(text);
}

} // namespace

bool EntryPatterns::isNumber(std::string_view text)
{
    return isSignedNumber(text) || isParenthesised(text);
}

bool EntryPatterns::isCurrency(std::string_view text)
{
    // A dollar sign before a parenthesis is checked without the dollar, so "$(12)" is tested as
    // "(12)"; no minus may come before this form.
    if (text.size() >= 2 && text.substr(0, 2) == "$(")
        return isParenthesised(text.substr(1));
    if (!text.empty() && text.front() == '-')
        text.remove_prefix(1);
    if (text.empty() || text.front() != '$')
        return false;
    text.remove_prefix(1);
    return isFraction(text) || isDigits(text);
}

bool EntryPatterns::isPercent(std::string_view text)
{
    // The percent sign is taken off first, so "(12)%" and "-.5%" reach the same checks as plain
    // numbers; a lone "." also passes isFraction, so "." is a number and ".%" a percentage.
    if (text.empty() || text.back() != '%')
        return false;
    text.remove_suffix(1);
    return isSignedNumber(text) || isParenthesised(text);
}
