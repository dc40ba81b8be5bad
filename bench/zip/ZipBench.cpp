// Zips and unzips a generated mixed tree with our archiver and extractor and
// with `zip -6 -r` and `unzip`, in one run, and prints the time ratios.
// No goal is set for this tree: the ratios are for information, and the
// program exits 0 unless a step fails.
//
//   bench_zip [--megabytes N] [--folder PATH]
//
// The tree (random files, text files and many small files, about N MB,
// default 500) is made in PATH (default: a temporary folder) and removed
// afterwards.
#include <cstdio>

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "BenchSupport.h"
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

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qint64 megabytes = 500;
    QString folder;
    const QStringList arguments = app.arguments();
    for (int i = 1; i + 1 < arguments.size(); i += 2) {
        if (arguments[i] == QLatin1String("--megabytes"))
            megabytes = arguments[i + 1].toLongLong();
        else if (arguments[i] == QLatin1String("--folder"))
            folder = arguments[i + 1];
    }
    QTemporaryDir scratch(folder.isEmpty() ? QDir::tempPath() + QStringLiteral("/bench_zip-XXXXXX")
                                           : folder + QStringLiteral("/bench_zip-XXXXXX"));
    if (!scratch.isValid())
        qFatal("no scratch folder");
    const QString tree = scratch.filePath(QStringLiteral("tree"));
    bench::printPeerVersion(QStringLiteral("zip"), {QStringLiteral("-v")});
    bench::printPeerVersion(QStringLiteral("unzip"), {QStringLiteral("-v")});
    std::printf("making a mixed tree of about %lld MB...\n", megabytes);
    const qint64 bytes = makeTree(tree, megabytes * kMB);
    const QStringList files = filesBelow(tree);
    std::printf("tree: %lld files, %.1f MB\n", qint64(files.size()), bytes / double(kMB));

    // Zip: the peer first, then ours, each into a fresh archive.
    const QString peerArchive = scratch.filePath(QStringLiteral("peer.zip"));
    const double peerZip = runPeer(QStringLiteral("zip"),
        {QStringLiteral("-6"), QStringLiteral("-r"), QStringLiteral("-q"), peerArchive, QStringLiteral(".")},
        tree);
    const QString ourArchive = scratch.filePath(QStringLiteral("ours.zip"));
    QElapsedTimer timer;
    timer.start();
    platform::Error error;
    if (!ZipArchiver::createArchive(ourArchive, tree, files, &error))
        qFatal("zip failed: %s", qPrintable(error.description));
    const double ourZip = timer.elapsed() / 1000.0;

    // Unzip: both extract our archive into fresh folders.
    const QString peerTarget = scratch.filePath(QStringLiteral("peer-out"));
    const QString ourTarget = scratch.filePath(QStringLiteral("our-out"));
    QDir().mkpath(peerTarget);
    QDir().mkpath(ourTarget);
    const double peerUnzip = runPeer(QStringLiteral("unzip"),
        {QStringLiteral("-q"), ourArchive, QStringLiteral("-d"), peerTarget}, scratch.path());
    timer.restart();
    if (!ZipExtractor::extractArchive(ourArchive, ourTarget, &error))
        qFatal("unzip failed: %s", qPrintable(error.description));
    const double ourUnzip = timer.elapsed() / 1000.0;
    if (treeSize(ourTarget) != bytes || treeSize(peerTarget) != bytes)
        qFatal("extracted trees differ in size from the original");

    std::printf("zip:   ours %.2f s (%.1f MB), zip -6 -r %.2f s (%.1f MB), ratio ours/peer %.2f\n", ourZip,
        QFileInfo(ourArchive).size() / double(kMB), peerZip, QFileInfo(peerArchive).size() / double(kMB),
        ourZip / peerZip);
    std::printf("unzip: ours %.2f s, unzip %.2f s, ratio ours/peer %.2f\n", ourUnzip, peerUnzip,
        ourUnzip / peerUnzip);
    std::printf("goal: none set for this tree; the ratios are for information\n");
    return 0;
}
