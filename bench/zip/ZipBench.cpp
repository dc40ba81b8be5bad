// Zips and unzips a generated mixed tree with our archiver and extractor and
// with `zip -6 -r -q` and `unzip -q`, taking turns (the peer first in odd
// runs), and prints each time's median and range over the runs and the
// ratios ours / peer. Ours runs on a thread of its own, as the folder browser
// runs its file operations, while a 10 ms timer on the main thread records
// how late it fires. Goal: during our zip that timer is never more than
// 20 ms late, counting the time the main thread waited for a processor
// (behind our own workers on a machine of few cores: run it under
// `taskset -c 0,1` for two); exits 1 when missed. No goal is set for the
// times on this tree (the browser's zip of many small files has one:
// browser_ops/compare.py).
//
//   bench_zip [--megabytes N] [--folder PATH] [--runs N]
//
// The tree (random files, text files and many small files, about N MB,
// default 500) is made in PATH (default: a temporary folder) and removed
// afterwards.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "BenchSupport.h"
#include "MainThreadMeasure.h"
#include "core/ZipArchiver.h"
#include "core/ZipExtractor.h"

namespace {

constexpr qint64 kMB = 1024 * 1024;

void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

QByteArray randomBytes(qint64 size, QRandomGenerator& random)
{
    QByteArray bytes(size, Qt::Uninitialized);
    random.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

QByteArray text(qint64 size, QRandomGenerator& random)
{
    static const char* const words[]
        = {"the", "folder", "document", "archive", "quarterly", "report", "and", "of", "spreadsheet", "value",
            "picture", "north", "budget", "meeting", "notes", "travel", "invoice", "2013", "total", "Grüße",
            "photo", "summer", "a", "to", "in", "with", "cell", "formula", "page", "print"};
    const int count = int(sizeof(words) / sizeof(words[0]));
    QByteArray bytes;
    bytes.reserve(size + 32);
    int column = 0;
    while (bytes.size() < size) {
        const char* word = words[random.bounded(count)];
        bytes += word;
        column += int(qstrlen(word)) + 1;
        if (column > 72) {
            bytes += '\n';
            column = 0;
        } else {
            bytes += ' ';
        }
    }
    bytes.truncate(size);
    return bytes;
}

// About `total` bytes: 60 % in random files of 8 MB, 25 % in text files of
// 2 MB, 15 % in small files of 1-12 KB (half text, half random).
qint64 makeTree(const QString& root, qint64 total)
{
    QRandomGenerator random(20130501);
    qint64 written = 0;
    for (int i = 0; written < total * 60 / 100; ++i) {
        const QByteArray bytes = randomBytes(8 * kMB, random);
        writeFile(QStringLiteral("%1/media/clip %2.bin").arg(root).arg(i), bytes);
        written += bytes.size();
    }
    for (int i = 0; written < total * 85 / 100; ++i) {
        const QByteArray bytes = text(2 * kMB, random);
        writeFile(QStringLiteral("%1/texts/part %2/log %3.txt").arg(root).arg(i % 8).arg(i), bytes);
        written += bytes.size();
    }
    for (int i = 0; written < total; ++i) {
        const qint64 size = 1024 + random.bounded(11 * 1024);
        const QByteArray bytes = i % 2 ? text(size, random) : randomBytes(size, random);
        writeFile(QStringLiteral("%1/small/%2/item %3.dat").arg(root).arg(i % 100).arg(i), bytes);
        written += bytes.size();
    }
    return written;
}

QStringList filesBelow(const QString& root)
{
    QStringList files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.append(it.next());
    files.sort();
    return files;
}

double runPeer(const QString& program, const QStringList& arguments, const QString& folder)
{
    QElapsedTimer timer;
    QProcess process;
    process.setWorkingDirectory(folder);
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(-1) || process.exitCode() != 0)
        qFatal("%s failed", qPrintable(program));
    return timer.elapsed() / 1000.0;
}

qint64 treeSize(const QString& root)
{
    qint64 size = 0;
    for (const QString& file : filesBelow(root))
        size += QFileInfo(file).size();
    return size;
}

// The main thread's 10 ms timer during one of our operations.
struct Lateness
{
    double ms = 0;
    double waitingMs = 0; // of it, waiting for a processor
};

// Runs `work` on a thread of its own, as the browser runs its file
// operations, the main thread waiting in its event loop with a 10 ms timer;
// answers the seconds until the work was done.
double onWorker(const std::function<void()>& work, Lateness* lateness)
{
    MainThreadMeasure probe;
    QEventLoop loop;
    QElapsedTimer timer;
    probe.start();
    timer.start();
    std::thread worker([&] {
        work();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    worker.join();
    *lateness = {double(probe.lateMaxMs()), double(probe.lateMaxWaitingMs())};
    return seconds;
}

void printRow(const char* what, const std::vector<double>& ours, const std::vector<double>& peer)
{
    std::vector<double> ratios;
    for (size_t run = 0; run < ours.size(); ++run)
        ratios.push_back(ours[run] / peer[run]);
    std::printf("%-7s ours %s s, peer %s s, ratio ours / peer %s\n", what,
        bench::medianRange(bench::spread(ours), 2).constData(),
        bench::medianRange(bench::spread(peer), 2).constData(),
        bench::medianRange(bench::spread(ratios), 2).constData());
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qint64 megabytes = 500;
    int runs = 3;
    QString folder;
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--megabytes"))
            megabytes = arguments[i + 1].toLongLong();
        else if (arguments[i] == QLatin1String("--folder"))
            folder = arguments[i + 1];
        else if (arguments[i] == QLatin1String("--runs"))
            runs = std::max(1, arguments[i + 1].toInt());
    }
    QTemporaryDir scratch(folder.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench_zip-XXXXXX")
                                           : folder + QStringLiteral("/bench_zip-XXXXXX"));
    if (!scratch.isValid())
        qFatal("no scratch folder");
    const QString tree = scratch.filePath(QStringLiteral("tree"));
    bench::printPeerVersion(QStringLiteral("zip"), {QStringLiteral("-v")});
    bench::printPeerVersion(QStringLiteral("unzip"), {QStringLiteral("-v")});
    std::printf(
        "peer: zip -6 -r -q ARCHIVE . in the tree, unzip -q OUR-ARCHIVE -d FOLDER; ours: the archiver and "
        "the extractor on a thread of their own, the main thread running a 10 ms timer\n");
    std::printf("making a mixed tree of about %lld MB...\n", megabytes);
    const qint64 bytes = makeTree(tree, megabytes * kMB);
    const QStringList files = filesBelow(tree);
    std::printf("tree: %lld files, %.1f MB; %d runs, taking turns; %s\n", qint64(files.size()),
        bytes / double(kMB), runs, bench::cpusAndLoad().constData());
    std::fflush(stdout);

    const QString peerArchive = scratch.filePath(QStringLiteral("peer.zip"));
    const QString ourArchive = scratch.filePath(QStringLiteral("ours.zip"));
    const QString peerTarget = scratch.filePath(QStringLiteral("peer-out"));
    const QString ourTarget = scratch.filePath(QStringLiteral("our-out"));
    std::vector<double> peerZip, ourZip, peerUnzip, ourUnzip, zipLate, zipWaiting, unzipLate;
    double peerArchiveMb = 0;
    double ourArchiveMb = 0;
    for (int run = 0; run < runs; ++run) {
        const bool peerFirst = run % 2 == 0;
        QFile::remove(peerArchive);
        QFile::remove(ourArchive);
        // Zip, each into a fresh archive.
        const auto zipPeer = [&] {
            peerZip.push_back(runPeer(QStringLiteral("zip"),
                {QStringLiteral("-6"), QStringLiteral("-r"), QStringLiteral("-q"), peerArchive,
                    QStringLiteral(".")},
                tree));
        };
        const auto zipOurs = [&] {
            Lateness late;
            platform::Error error;
            bool zipped = false;
            ourZip.push_back(onWorker(
                [&] { zipped = ZipArchiver::createArchive(ourArchive, tree, files, &error); }, &late));
            if (!zipped)
                qFatal("zip failed: %s", qPrintable(error.description));
            zipLate.push_back(late.ms);
            zipWaiting.push_back(late.waitingMs);
        };
        if (peerFirst) {
            zipPeer();
            zipOurs();
        } else {
            zipOurs();
            zipPeer();
        }
        peerArchiveMb = QFileInfo(peerArchive).size() / double(kMB);
        ourArchiveMb = QFileInfo(ourArchive).size() / double(kMB);

        // Unzip: both extract our archive into fresh folders.
        QDir(peerTarget).removeRecursively();
        QDir(ourTarget).removeRecursively();
        QDir().mkpath(peerTarget);
        QDir().mkpath(ourTarget);
        const auto unzipPeer = [&] {
            peerUnzip.push_back(runPeer(QStringLiteral("unzip"),
                {QStringLiteral("-q"), ourArchive, QStringLiteral("-d"), peerTarget}, scratch.path()));
        };
        const auto unzipOurs = [&] {
            Lateness late;
            platform::Error error;
            bool extracted = false;
            ourUnzip.push_back(onWorker(
                [&] { extracted = ZipExtractor::extractArchive(ourArchive, ourTarget, &error); }, &late));
            if (!extracted)
                qFatal("unzip failed: %s", qPrintable(error.description));
            unzipLate.push_back(late.ms);
        };
        if (peerFirst) {
            unzipPeer();
            unzipOurs();
        } else {
            unzipOurs();
            unzipPeer();
        }
        if (treeSize(ourTarget) != bytes || treeSize(peerTarget) != bytes)
            qFatal("extracted trees differ in size from the original");
    }

    std::printf("medians (ranges) of %d runs; %s\n", runs, bench::cpusAndLoad().constData());
    printRow("zip:", ourZip, peerZip);
    printRow("unzip:", ourUnzip, peerUnzip);
    std::printf("archives: ours %.1f MB, zip -6 %.1f MB\n", ourArchiveMb, peerArchiveMb);
    std::printf(
        "main thread's 10 ms timer, worst lateness a run (ms): during our zip %s, of it waiting for a "
        "processor %s; during our unzip %s (no goal)\n",
        bench::medianRange(bench::spread(zipLate), 0).constData(),
        bench::medianRange(bench::spread(zipWaiting), 0).constData(),
        bench::medianRange(bench::spread(unzipLate), 0).constData());
    std::printf("goal: none for the times on this tree; the ratios are for information\n");
    // The waiting is counted: on a machine of few cores it is waiting behind
    // our own workers.
    return bench::meetsGoal(
               "worst timer lateness during our zip, waiting included", bench::spread(zipLate).high, 20, "ms")
        ? 0
        : 1;
}
