#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <vector>

namespace bench {

// Writes the file or stops the benchmark.
void writeFile(const QString& path, const QByteArray& bytes);

// Seconds LibreOffice headless takes to convert the CSV file to CSV, with a
// profile of its own in `folder`, set up by a first conversion that is not
// timed. `importFilter` is given as "--infilter=..." when not empty. The
// processor time of the conversion's processes (user and system) goes to
// `processorSeconds` when given.
double timeLibreOfficeCsvConversion(const QString& folder, const QString& csvPath,
    const QString& importFilter = {}, double* processorSeconds = nullptr);

// Processor time (user and system) this process's threads have taken so far.
double ownProcessorSeconds();

// The median of several runs (the upper one of an even count) and their range.
struct Spread
{
    double median = 0;
    double low = 0;
    double high = 0;
};
Spread spread(std::vector<double> values);

// "median (low-high)" with `decimals` places, for printing.
QByteArray medianRange(const Spread& values, int decimals = 1);

// Prints the figure against its goal (at most `goal`) and whether it was met;
// false when missed. Without `unit` the figure is a ratio ours / peer.
bool meetsGoal(const char* what, double value, double goal, const char* unit = nullptr);

// "cpus 0,1 (2 of 8), load average 1.00 2.00 3.00": where this process may
// run (as taskset left it) and how busy the machine is, for the headers.
QByteArray cpusAndLoad();

// Prints the peer's version once: the first `lines` lines `program` writes
// (to either channel, copyright lines skipped) when run with `arguments`, or
// that it gave none.
void printPeerVersion(const QString& program, const QStringList& arguments, int lines = 1);

} // namespace bench
