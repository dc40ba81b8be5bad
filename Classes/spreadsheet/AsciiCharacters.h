#pragma once

#include <QChar>

// Character classes of the sheet's own syntax (formulas, references, entry
// patterns): ASCII only, whatever the locale.
namespace ascii {

inline bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

inline bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

inline bool isLetter(QChar c)
{
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

} // namespace ascii
