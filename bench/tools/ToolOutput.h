#pragma once

#include <cstdio>

#include <QString>

// What the command-line tools print: results on standard output, flushed
// line by line for the scripts reading them, complaints on standard error.
inline void printLine(const QString& line)
{
    std::fputs(qPrintable(line + u'\n'), stdout);
    std::fflush(stdout);
}

inline void complain(const QString& line)
{
    std::fputs(qPrintable(line + u'\n'), stderr);
}
