// What putting saves on the disk costs: the time of a 1 MB and a 50 MB text
// save, a 100,000-row sheet save (with its sidecar) and a 10,000-file move
// between file systems, each timed in a child process of its own. With
// --against OTHER (this benchmark built on another version of the code) the
// two take turns for RUNS runs and the ratio ours / other is printed per
// case. Goal: no save above 1.2 x the other's time on a disk file system;
// exits 1 when missed. The move needs root (it mounts a tmpfs) and is
// skipped otherwise.
//
//   bench_durable_save [--runs N] [--folder DISK_FOLDER] [--against OTHER]
//   bench_durable_save --case NAME --folder DISK_FOLDER   (one timing, seconds)
#include <cstdio>
#include <vector>

#include <sys/mount.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include "BenchSupport.h"
#include "core/TextDocument.h"
#include "foundation/FileManager.h"
#include "spreadsheet/Spreadsheet.h"

namespace {

using SaveOperation = platform::PlatformDocument::SaveOperation;

const char* const kCases[] = {"text-1mb", "text-50mb", "sheet-100k-rows", "move-10k-files-to-disk"};

QByteArray lines(qint64 bytes)
{
    QByteArray text;
    text.reserve(bytes + 64);
    for (int i = 0; text.size() < bytes; ++i)
        text += "line " + QByteArray::number(i) + " of a text saved again and again\n";
    return text;
}

double timeTextSave(const QString& folder, qint64 bytes)
{
    const QString path = folder + QStringLiteral("/notes.txt");
    bench::writeFile(path, lines(bytes));
    TextDocument document(QUrl::fromLocalFile(path));
    if (!document.open())
        qFatal("cannot open the text");
    document.setText(QStringLiteral("Edited ") + QString::fromUtf8(lines(bytes)));
    QElapsedTimer timer;
    timer.start();
    if (!document.save(document.fileURL(), SaveOperation::ForOverwriting))
        qFatal("cannot save the text");
    return timer.nsecsElapsed() / 1e9;
}

double timeSheetSave(const QString& folder)
{
    QByteArray csv;
    for (int row = 0; row < 100000; ++row)
        csv += QByteArray::number(row) + ",north," + QByteArray::number(row * 1.25, 'f', 2) + ",open,42\n";
    const QString path = folder + QStringLiteral("/ledger.csv");
    bench::writeFile(path, csv);
    Spreadsheet sheet(QUrl::fromLocalFile(path));
    if (!sheet.open())
        qFatal("cannot open the sheet");
    QElapsedTimer timer;
    timer.start();
    if (!sheet.save(sheet.fileURL(), SaveOperation::ForOverwriting))
        qFatal("cannot save the sheet");
    return timer.nsecsElapsed() / 1e9;
}

// 10,000 files of 1 KB from a tmpfs onto the disk folder: the copy is synced
// before the source goes.
double timeMoveToDisk(const QString& folder)
{
    QTemporaryDir mountPoint(folder + QStringLiteral("/tmpfs-XXXXXX"));
    const QByteArray point = QFile::encodeName(mountPoint.path());
    if (::mount("tmpfs", point.constData(), "tmpfs", 0, "size=256m") != 0)
        return -1;
    const QString album = mountPoint.path() + QStringLiteral("/Album");
    QDir().mkpath(album);
    const QByteArray kilobyte(1024, 'k');
    for (int i = 0; i < 10000; ++i)
        bench::writeFile(album + QStringLiteral("/%1.txt").arg(i), kilobyte);
    const QString target = folder + QStringLiteral("/Album");
    QElapsedTimer timer;
    timer.start();
    const bool moved = platform::FileManager::moveItem(album, target);
    const double seconds = timer.nsecsElapsed() / 1e9;
    ::umount2(point.constData(), MNT_DETACH);
    if (!moved)
        qFatal("cannot move the album");
    return seconds;
}

int runCase(const QString& name, const QString& disk)
{
    QTemporaryDir folder(disk + QStringLiteral("/durable-bench-XXXXXX"));
    double seconds = -1;
    if (name == QLatin1String("text-1mb"))
        seconds = timeTextSave(folder.path(), 1 << 20);
    else if (name == QLatin1String("text-50mb"))
        seconds = timeTextSave(folder.path(), 50 << 20);
    else if (name == QLatin1String("sheet-100k-rows"))
        seconds = timeSheetSave(folder.path());
    else if (name == QLatin1String("move-10k-files-to-disk"))
        seconds = timeMoveToDisk(folder.path());
    else
        return 2;
    std::printf("%.6f\n", seconds);
    return 0;
}

double timeInChild(const QString& program, const QString& name, const QString& disk)
{
    QProcess child;
    child.start(program, {QStringLiteral("--case"), name, QStringLiteral("--folder"), disk});
    if (!child.waitForFinished(600000) || child.exitCode() != 0)
        qFatal("the case %s failed in %s", qPrintable(name), qPrintable(program));
    return child.readAllStandardOutput().trimmed().toDouble();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    QString disk = QStringLiteral("/var/tmp");
    QString against;
    QString oneCase;
    int runs = 5;
    for (int i = 0; i + 1 < arguments.size(); i += 2) {
        const QString& option = arguments[i];
        const QString& value = arguments[i + 1];
        if (option == QLatin1String("--folder"))
            disk = value;
        else if (option == QLatin1String("--against"))
            against = value;
        else if (option == QLatin1String("--case"))
            oneCase = value;
        else if (option == QLatin1String("--runs"))
            runs = value.toInt();
    }
    if (!oneCase.isEmpty())
        return runCase(oneCase, disk);

    std::printf("durable saves on %s; %s\n", qPrintable(disk), bench::cpusAndLoad().constData());
    const QString self = app.applicationFilePath();
    bool met = true;
    for (const char* name : kCases) {
        std::vector<double> ours;
        std::vector<double> other;
        std::vector<double> ratios;
        for (int run = 0; run < runs; ++run) {
            // Turns: the other first in odd runs.
            double mine = 0;
            double theirs = 0;
            if (!against.isEmpty() && run % 2 == 1)
                theirs = timeInChild(against, QString::fromLatin1(name), disk);
            mine = timeInChild(self, QString::fromLatin1(name), disk);
            if (!against.isEmpty() && run % 2 == 0)
                theirs = timeInChild(against, QString::fromLatin1(name), disk);
            if (mine < 0)
                break; // cannot run here
            ours.push_back(mine * 1000);
            if (!against.isEmpty()) {
                other.push_back(theirs * 1000);
                ratios.push_back(mine / theirs);
            }
        }
        if (ours.empty()) {
            std::printf("%-24s skipped (mounting a tmpfs needs root)\n", name);
            continue;
        }
        std::printf("%-24s ours %s ms", name, bench::medianRange(bench::spread(ours), 1).constData());
        if (!against.isEmpty()) {
            std::printf(", other %s ms, ratio %s\n", bench::medianRange(bench::spread(other), 1).constData(),
                bench::medianRange(bench::spread(ratios), 2).constData());
            if (QByteArray(name).startsWith("text") || QByteArray(name).startsWith("sheet"))
                met = bench::meetsGoal(name, bench::spread(ratios).median, 1.2) && met;
        } else {
            std::printf("\n");
        }
    }
    return met ? 0 : 1;
}
