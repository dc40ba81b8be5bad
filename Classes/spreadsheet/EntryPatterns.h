#pragma once

#include <string_view>

#include <QString>

// The three entry forms a cell recognises in what the user types, as POSIX
// extended patterns (kept for reference and tests) and as the equivalent
// hand-written matchers the cells use, which run on UTF-8 without copying.
class EntryPatterns
{
public:
    // "12", "-1,234.5", ".5", "(12)"
    static QString numberPattern();
    // "$7", "-$1,234.50", "$(12)"
    static QString currencyPattern();
    // "250%", "-.5%", "(12)%"
    static QString percentPattern();

    static bool isNumber(std::string_view text);
    static bool isCurrency(std::string_view text);
    static bool isPercent(std::string_view text);
};
