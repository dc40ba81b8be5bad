/*
 * Shared helpers for the benchmarks: timing a LibreOffice headless CSV conversion, reading
 * processor time through getrusage, reducing runs to a median and range, and printing headers,
 * versions and goal lines. The conversion timer reuses the same rusage reader for its child
 * processes, taking the difference around the timed run. Fatal errors stop the whole benchmark
 * rather than returning a failure.
 */
#include "BenchSupport.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QUrl>

namespace bench {

namespace {

// Sums user and system time for `who` (RUSAGE_SELF or RUSAGE_CHILDREN) in seconds; for example, 1
// s and 250000 µs gives 1.25.
double usageSeconds(int who)
{
    rusage usage {};
    getrusage(who, &usage);
    auto seconds = [](const timeval& time) { return double(time.tv_sec) + time.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

} // namespace

double ownProcessorSeconds()
{
    return usageSeconds(RUSAGE_SELF);
}

// Takes the vector by value, so sorting leaves the caller's order alone; an empty vector gives all
// zeros.
Spread spread(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    // Index size/2 of the sorted values: for {1,2,3,4} it is index 2, the value 3, the upper
    // middle.
    return {values[values.size() / 2], values.front(), values.back()};
}

QByteArray medianRange(const Spread& values, int decimals)
{
    return QByteArray::number(values.median, 'f', decimals) + " ("
        + QByteArray::number(values.low, 'f', decimals) + "-" + QByteArray::number(values.high, 'f', decimals)
        + ")";
}

bool meetsGoal(const char* what, double value, double goal, const char* unit)
{
    // A value equal to the goal counts as met.
    const bool met = value <= goal;
    if (unit)
        std::printf(
            "%s: %.1f %s, goal %.1f %s or less: %s\n", what, value, unit, goal, unit, met ? "met" : "MISSED");
    else
        std::printf("%s: ratio %.3f, goal %.2f or less: %s\n", what, value, goal, met ? "met" : "MISSED");
    return met;
}

QByteArray cpusAndLoad()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    QByteArrayList cpus;
    // If the affinity cannot be read, the list stays empty and the header shows "(0 of N)".
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &set))
                cpus.append(QByteArray::number(cpu));
        }
    }
    QByteArray load = "?";
    QFile file(QStringLiteral("/proc/loadavg"));
    if (file.open(QIODevice::ReadOnly))
        load = file.readAll().split(' ').mid(0, 3).join(' ');
    return "cpus " + cpus.join(',') + " (" + QByteArray::number(cpus.size()) + " of "
        + QByteArray::number(sysconf(_SC_NPROCESSORS_ONLN)) + "), load average " + load;
}

void printPeerVersion(const QString& program, const QStringList& arguments, int lines)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    QByteArray output;
    // Output is read only if the program ends within 30 s; otherwise the line says no version was
    // given.
    if (process.waitForFinished(30000))
        output = process.readAll();
    QList<QByteArray> shown;
    for (const QByteArray& line : output.split('\n')) {
        if (!line.trimmed().isEmpty() && !line.startsWith("Copyright") && shown.size() < lines)
            shown.append(line.trimmed());
    }
    std::printf("peer %s: %s\n", qPrintable(program),
        shown.isEmpty() ? "no version given" : shown.join(" / ").constData());
    std::fflush(stdout);
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

double timeLibreOfficeCsvConversion(
    const QString& folder, const QString& csvPath, const QString& importFilter, double* processorSeconds)
{
    // -env:UserInstallation takes a URL, so the profile path is turned into a file URL.
    const QString profile
        = QUrl::fromLocalFile(QDir(folder).filePath(QStringLiteral("lo-profile"))).toString();
    const QString out = QDir(folder).filePath(QStringLiteral("lo-out"));
    auto convert = [&](const QString& input) {
        QStringList arguments {QStringLiteral("-env:UserInstallation=") + profile,
            QStringLiteral("--headless"), QStringLiteral("--norestore")};
        if (!importFilter.isEmpty())
            arguments << QStringLiteral("--infilter=") + importFilter;
        arguments << QStringLiteral("--convert-to") << QStringLiteral("csv") << QStringLiteral("--outdir")
                  << out << input;
        QProcess soffice;
        soffice.start(QStringLiteral("soffice"), arguments);
        // Waits without a time limit; a non-zero exit stops the benchmark with soffice's error
        // output.
        if (!soffice.waitForFinished(-1) || soffice.exitCode() != 0)
            qFatal("soffice failed: %s", soffice.readAllStandardError().constData());
    };
    // The first start of a fresh profile sets it up; keep that out of the figure.
    const QString warmup = QDir(folder).filePath(QStringLiteral("warmup.csv"));
    // Every call repeats this warm-up, so each timed conversion follows an untimed one on the same
    // profile.
    writeFile(warmup, "1,=A1+1\n");
    convert(warmup);
    // The children waited for so far are counted already; soffice waits for
    // its own before it ends.
    const double childrenBefore = usageSeconds(RUSAGE_CHILDREN);
    QElapsedTimer timer;
    timer.start();
    convert(csvPath);
    // Wall time, including soffice's own start-up.
    const double seconds = timer.nsecsElapsed() / 1e9;
    if (processorSeconds)
        *processorSeconds = usageSeconds(RUSAGE_CHILDREN) - childrenBefore;
    return seconds;
}

} // namespace bench
