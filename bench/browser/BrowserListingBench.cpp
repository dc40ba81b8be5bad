// Shows the folder browser on a folder of 10,000 files (the screen appears
// and its visible rows are drawn) and runs `ls -l` on the same folder in the
// same run; prints both and their ratio. `ls` is timed as a process; its
// start-up cost, measured on an empty folder, is subtracted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "app/DirectoryViewController.h"
#include "core/Configuration.h"
#include "core_ui/DirectoryTableModel.h"
#include "ui/Animation.h"
#include "ui/NavigationController.h"
#include "ui/Window.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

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
    const double oursMs = median(ours);
    const double lsMs = std::max(0.001, median(ls) - median(lsEmpty));
    std::printf("rows: %d\n", rows);
    std::printf("browser shown with rows drawn: %.2f ms (median of %d)\n", oursMs, rounds);
    std::printf("ls -l (start-up subtracted):   %.2f ms (raw %.2f ms, empty folder %.2f ms)\n", lsMs,
        median(ls), median(lsEmpty));
    std::printf("ratio browser / ls -l: %.2f\n", oursMs / lsMs);
    return 0;
}
