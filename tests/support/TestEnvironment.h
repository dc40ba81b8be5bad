#pragma once

#include <functional>
#include <ostream>

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace testsupport {

// Each test runs with a fresh temporary home: HOME, the XDG folders, the
// documents folder ($FOLIVANT_DOCUMENTS_DIR), the photo album and the user
// defaults store all point inside it, and are removed after the test.
QString homeFolder();
QString documentsFolder();
QString tempFolder(); // a scratch folder inside the temporary home
// Writes a file, making its folder first; a file that cannot be written
// fails the test.
void writeFile(const QString& path, const QByteArray& data);

// Spins the main event loop until `condition` holds or the timeout passes.
// The default ceiling is generous: it only runs out when the test fails, and
// a loaded two-core machine can take many seconds for what takes milliseconds
// alone.
constexpr int kWaitTimeoutMs = 60000;
bool waitFor(const std::function<bool()>& condition, int timeoutMs = kWaitTimeoutMs);

// What a program run from a test did: its exit code (-1 when it did not
// start, crashed or outlasted the time given) and what it wrote to standard
// output and to standard error.
struct ProgramRun
{
    int exitCode = -1;
    QString output;
    QString errors;
};
ProgramRun runProgram(const QString& program, const QStringList& arguments, int timeoutMs = 60000);
// The program's standard output when it ended with 0 within a minute, else "".
QString programOutput(const QString& program, const QStringList& arguments);

// A serving tool asked for a privileged port without the privilege to bind it
// serves on its fallback port instead. Why that cannot be seen here (the port
// needs no privilege, or the fallback is taken); "" when it can.
QString privilegedPortSkipReason(quint16 port, quint16 fallback);
// Runs a serving tool that stops at the end of its input (--stdin) as an
// ordinary user runs the application (root's privilege dropped), and returns
// the first line it prints, then stops it. `errors` gets its standard error.
QByteArray firstLineAsOrdinaryUser(QStringList command, QByteArray* errors);

} // namespace testsupport

// Readable values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

inline void PrintTo(const QByteArray& data, std::ostream* os)
{
    *os << '"' << data.toStdString() << '"';
}
