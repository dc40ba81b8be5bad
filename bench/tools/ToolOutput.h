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

// The exit status of a call the tool cannot run as given.
constexpr int kUsageExit = 2;

// Says on standard error what is wrong with the call ("<tool>: <what>") and
// how the tool is called ("usage: <synopsis>"); returns kUsageExit.
inline int usageError(const char* tool, const char* what, const char* synopsis)
{
    std::fprintf(stderr, "%s: %s\nusage: %s\n", tool, what, synopsis);
    return kUsageExit;
}
