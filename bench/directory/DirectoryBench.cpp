// Lists a folder of 20,000 files with Directory and with `ls -f` in the same
// run and prints the ratio. `ls` is timed as a process; its start-up cost,
// measured on an empty folder, is subtracted so both sides count the listing.
// Goal: at most twice the time of `ls -f`; exits 1 when missed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "core/Directory.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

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
    const double oursMs = median(ours);
    const double lsMs = std::max(0.001, median(ls) - median(lsEmpty));
    std::printf("entries listed: %lld\n", static_cast<long long>(listed));
    std::printf("Directory listContentsAtPath: %.2f ms (median of %d)\n", oursMs, rounds);
    std::printf("ls -f (start-up subtracted):  %.2f ms (raw %.2f ms, empty folder %.2f ms)\n", lsMs,
        median(ls), median(lsEmpty));
    const double ratio = oursMs / lsMs;
    std::printf("ratio ours / ls -f: %.2f (goal <= 2)\n", ratio);
    return ratio <= 2 ? 0 : 1;
}
