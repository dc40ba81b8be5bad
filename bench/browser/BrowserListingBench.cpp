// Shows the folder browser on a folder of 10,000 files (the screen appears
// and its visible rows are drawn) and runs `ls -l` on the same folder in the
// same run; prints both and their ratio. `ls` is timed as a process; its
// start-up cost, measured on an empty folder, is subtracted. Prints the
// medians and ranges of the rounds. No goal is set: the ratio is for
// information, and the program exits 0.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "BenchSupport.h"
#include "app/DirectoryViewController.h"
#include "core/Configuration.h"
#include "core_ui/DirectoryTableModel.h"
#include "ui/Animation.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::time_point since)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double timeLs(const QString& folder)
{
    const auto start = Clock::now();
    QProcess ls;
    ls.setStandardOutputFile(QProcess::nullDevice());
    ls.start(QStringLiteral("ls"), {QStringLiteral("-l"), folder});
    ls.waitForFinished(-1);
    return ms(start);
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::Animation::setEnabled(false);
    QTemporaryDir dir;
    const QString folder = dir.path() + QStringLiteral("/many");
    const QString empty = dir.path() + QStringLiteral("/empty");
    QDir().mkpath(folder);
    QDir().mkpath(empty);
    const int files = 10000;
    for (int i = 0; i < files; ++i) {
        QFile f(folder + QStringLiteral("/Document %1.txt").arg(i));
        f.open(QIODevice::WriteOnly);
    }
    Configuration::current().setTutorialShown(true);

    const int rounds = 15;
    std::vector<double> ours, ls, lsEmpty;
    int rows = 0;
    for (int round = 0; round < rounds; ++round) {
        platform::Window window;
        window.resize(1024, 768);
        const auto start = Clock::now();
        auto* browser = new DirectoryViewController;
        browser->setDirectoryPath(folder);
        window.setRootViewController(new platform::NavigationController(browser));
        window.makeKeyAndVisible();
        window.grab(); // the visible rows drawn
        ours.push_back(ms(start));
        rows = browser->tableModel()->rowCount();
        ls.push_back(timeLs(folder));
        lsEmpty.push_back(timeLs(empty));
    }
    std::vector<double> lsListing;
    for (size_t round = 0; round < ls.size(); ++round)
        lsListing.push_back(std::max(0.001, ls[round] - lsEmpty[round]));
    std::vector<double> ratios;
    for (size_t round = 0; round < ours.size(); ++round)
        ratios.push_back(ours[round] / lsListing[round]);
    bench::printPeerVersion(QStringLiteral("ls"), {QStringLiteral("--version")});
    std::printf("peer: ls -l FOLDER > /dev/null as a process, its start-up (ls -l of an empty folder) "
                "subtracted; ours and ls in turn each round; %s\n",
        bench::cpusAndLoad().constData());
    std::printf("rows: %d; medians (ranges) of %d rounds\n", rows, rounds);
    std::printf(
        "browser shown with rows drawn: %s ms\n", bench::medianRange(bench::spread(ours), 2).constData());
    std::printf("ls -l (start-up subtracted):   %s ms (raw %s ms, empty folder %s ms)\n",
        bench::medianRange(bench::spread(lsListing), 2).constData(),
        bench::medianRange(bench::spread(ls), 2).constData(),
        bench::medianRange(bench::spread(lsEmpty), 2).constData());
    std::printf("ratio browser / ls -l: %s\n", bench::medianRange(bench::spread(ratios), 2).constData());
    std::printf("goal: none set; the ratio is for information\n");
    return 0;
}
