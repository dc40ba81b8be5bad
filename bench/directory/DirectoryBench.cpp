// Lists a folder of 20,000 files with Directory and with `ls -f` in the same
// run and prints the ratio. `ls` is timed as a process; its start-up cost,
// measured on an empty folder, is subtracted so both sides count the listing.
// Goal: at most twice the time of `ls -f` (medians); exits 1 when missed.
// Prints the medians and ranges of the rounds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "BenchSupport.h"
#include "core/Directory.h"

namespace {

using Clock = std::chrono::steady_clock;

double timeLs(const QString& folder)
{
    const auto start = Clock::now();
    QProcess ls;
    ls.setStandardOutputFile(QProcess::nullDevice());
    ls.start(QStringLiteral("ls"), {QStringLiteral("-f"), folder});
    ls.waitForFinished(-1);
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int files = 20000;
    const int rounds = 25;
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/many");
    const QString empty = dir.path() + QStringLiteral("/empty");
    QDir().mkpath(folder);
    QDir().mkpath(empty);
    for (int i = 0; i < files; ++i) {
        QFile f(folder + QStringLiteral("/File %1.txt").arg(i));
        f.open(QIODevice::WriteOnly);
    }
    for (int i = 0; i < 20; ++i)
        QDir().mkpath(folder + QStringLiteral("/Folder %1").arg(i));

    std::vector<double> ours, ls, lsEmpty;
    qsizetype listed = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = Clock::now();
        listed = Directory::listContentsAtPath(folder).size();
        ours.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        ls.push_back(timeLs(folder));
        lsEmpty.push_back(timeLs(empty));
    }
    const bench::Spread oursMs = bench::spread(ours);
    const bench::Spread lsMs = bench::spread(ls);
    const bench::Spread lsEmptyMs = bench::spread(lsEmpty);
    const double lsListingMs = std::max(0.001, lsMs.median - lsEmptyMs.median);
    bench::printPeerVersion(QStringLiteral("ls"), {QStringLiteral("--version")});
    std::printf("peer: ls -f FOLDER > /dev/null as a process, its start-up (ls -f of an empty folder) "
                "subtracted; ours and ls in turn each round; %s\n",
        bench::cpusAndLoad().constData());
    std::printf(
        "entries listed: %lld; medians (ranges) of %d rounds\n", static_cast<long long>(listed), rounds);
    std::printf("Directory listContentsAtPath: %s ms\n", bench::medianRange(oursMs, 2).constData());
    std::printf("ls -f (start-up subtracted):  %.2f ms (raw %s ms, empty folder %s ms)\n", lsListingMs,
        bench::medianRange(lsMs, 2).constData(), bench::medianRange(lsEmptyMs, 2).constData());
    return bench::meetsGoal("ours / ls -f", oursMs.median / lsListingMs, 2) ? 0 : 1;
}
