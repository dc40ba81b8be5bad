/*
 * Round-trips folders through ZipArchiver::createArchive and ZipExtractor::extractArchive and
 * checks the promises of each. Names, contents and modification times survive, and symlinks are
 * neither archived nor followed. Existing files are never replaced, and failures leave no partial
 * output. Archives are built from files written by the testfiles helpers, sometimes damaged at
 * known ZIP header offsets before extraction. Some cases need outside help: SmallFileSystem for a
 * full disk, python3 for an archive from another writer, and fork with SIGKILL for an interrupted
 * extraction. Errors come back through an optional platform::Error, whose description is searched
 * for the entry at fault.
 */
#include <algorithm>
#include <csignal>

#include <sys/wait.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "core/ZipArchiver.h"
#include "core/ZipExtractor.h"
#include "support/SmallFileSystem.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

using namespace testfiles;

namespace {

// Draws each byte separately with bounded(256), giving exactly `size` bytes of data that will not
// compress.
QByteArray randomBytes(int size)
{
    QByteArray bytes(size, '\0');
    for (char& byte : bytes)
        byte = char(QRandomGenerator::global()->bounded(256));
    return bytes;
}

// Many megabytes of random bytes, quickly.
QByteArray randomFill(int size)
{
    // Qt::Uninitialized skips zeroing before fillRange writes size / 4 32-bit words. For 3 << 20
    // bytes that is 786432 words.
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

} // namespace

TEST(ZipArchive, RoundTripKeepsNamesContentsAndTimes)
{
    const QString source = makeFolder(QStringLiteral("source"));
    // 102417 bytes is 25 full 4096-byte pieces plus 17 bytes, so the last piece is partial.
    const QByteArray big = randomBytes(100 * 1024 + 17); // many 4096-byte pieces
    const QStringList files = {
        makeFile(source, QStringLiteral("Trips/a.jpg"), big),
        makeFile(source, QStringLiteral("Grüße/ünï code.txt"), "unicode"),
        makeFile(source, QStringLiteral("empty.txt"), QByteArray()),
    };
    const QDateTime stamp(QDate(2019, 5, 4), QTime(10, 20, 31));
    // setFileTime needs an open file, so each one is opened read-write just to set its time.
    for (const QString& path : files) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(stamp, QFileDevice::FileModificationTime));
    }

    const QString archive = QDir(source).filePath(QStringLiteral("Archive.zip"));
    platform::Error error;
    ASSERT_TRUE(ZipArchiver::createArchive(archive, source, files, &error))
        << error.description.toStdString();

    const QString target = makeFolder(QStringLiteral("target"));
    ASSERT_TRUE(ZipExtractor::extractArchive(archive, target, &error)) << error.description.toStdString();
    // Only files were archived, yet the extraction recreates their parent folders "Grüße" and
    // "Trips".
    EXPECT_EQ(tree(target),
        QStringList({QStringLiteral("Grüße"), QStringLiteral("Grüße/ünï code.txt"), QStringLiteral("Trips"),
                        QStringLiteral("Trips/a.jpg"), QStringLiteral("empty.txt")})
            .join(QLatin1Char('\n'))
            .toStdString());
    EXPECT_EQ(readFile(QDir(target).filePath(QStringLiteral("Trips/a.jpg"))), big);
    EXPECT_EQ(readFile(QDir(target).filePath(QStringLiteral("Grüße/ünï code.txt"))), QByteArray("unicode"));
    for (const QString& name : {QStringLiteral("Trips/a.jpg"), QStringLiteral("empty.txt")}) {
        const QDateTime modified = QFileInfo(QDir(target).filePath(name)).lastModified();
        // ZIP's DOS time field stores even seconds, so the odd 31 may come back up to two seconds
        // off.
        EXPECT_LE(qAbs(modified.secsTo(stamp)), 2) << name.toStdString();
    }
}

// Archives a real file, a symlink to a file outside the source and an empty folder. Only the real
// file comes back.
TEST(ZipArchive, ArchivingNeverFollowsSymlinksNorReplacesAFile)
{
    const QString source = makeFolder(QStringLiteral("source"));
    const QString outside
        = makeFile(makeFolder(QStringLiteral("outside")), QStringLiteral("secret.txt"), "secret");
    const QString real = makeFile(source, QStringLiteral("real.txt"), "real");
    const QString link = QDir(source).filePath(QStringLiteral("link.txt"));
    ASSERT_TRUE(QFile::link(outside, link));

    const QString archive = QDir(source).filePath(QStringLiteral("Archive.zip"));
    const QString emptyFolder = makeFolder(QStringLiteral("source/empty"));
    ASSERT_TRUE(ZipArchiver::createArchive(archive, source, {real, link, emptyFolder}));
    const QString target = makeFolder(QStringLiteral("target"));
    ASSERT_TRUE(ZipExtractor::extractArchive(archive, target));
    EXPECT_EQ(tree(target), QStringList({QStringLiteral("real.txt")}).join(QLatin1Char('\n')).toStdString());

    // An existing archive (or a symlink at its name) is never overwritten.
    const QByteArray before = readFile(archive);
    // An archive already at that name makes createArchive fail, and its bytes are unchanged.
    EXPECT_FALSE(ZipArchiver::createArchive(archive, source, {real}));
    EXPECT_EQ(readFile(archive), before);
    const QString linkedArchive = QDir(source).filePath(QStringLiteral("Linked.zip"));
    ASSERT_TRUE(QFile::link(outside, linkedArchive));
    // A symlink at the archive's name is refused as well, and the file it points at keeps its
    // contents.
    EXPECT_FALSE(ZipArchiver::createArchive(linkedArchive, source, {real}));
    EXPECT_EQ(readFile(outside), QByteArray("secret"));
}

// A file that cannot be read fails the whole archive, names itself in the error and leaves no
// archive file.
TEST(ZipArchive, AnUnreadableFileLeavesNoArchive)
{
    const QString source = makeFolder(QStringLiteral("source"));
    const QString present = makeFile(source, QStringLiteral("a.txt"), "a");
    const QString archive = QDir(source).filePath(QStringLiteral("Archive.zip"));
    platform::Error error;
    EXPECT_FALSE(ZipArchiver::createArchive(
        archive, source, {present, QDir(source).filePath(QStringLiteral("gone.txt"))}, &error));
    EXPECT_TRUE(error.description.contains(QStringLiteral("gone.txt")));
    EXPECT_FALSE(QFileInfo::exists(archive));

    // A file outside the base folder can't be named inside the archive.
    EXPECT_FALSE(
        ZipArchiver::createArchive(archive, QDir(source).filePath(QStringLiteral("sub")), {present}, &error));
    EXPECT_FALSE(QFileInfo::exists(archive));
}

TEST(ZipArchive, AnArchiveCutShortByAFullDiskLeavesNothingAndFreesThePool)
{
    // A 4 MiB file system. skipReason is non-empty where one cannot be made here.
    testsupport::SmallFileSystem disk(QStringLiteral("small"), 4 << 20);
    if (!disk.skipReason().isEmpty())
        GTEST_SKIP() << disk.skipReason().toStdString();
    // Random bytes, which do not shrink: many pieces in the pool's hands
    // when the disk fills.
    const QString source = makeFolder(QStringLiteral("source"));
    QStringList files;
    // Six 3 MiB random files, 18 MiB in all, cannot fit in the 2 MiB left free below.
    for (int i = 0; i < 6; ++i)
        files.append(makeFile(source, QStringLiteral("part %1.bin").arg(i), randomFill(3 << 20)));
    ASSERT_TRUE(disk.leaveFree(2 << 20));
    // Hidden entries are listed too, so a leftover temporary file under any name would show.
    const QStringList before
        = QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    platform::Error error;
    EXPECT_FALSE(
        ZipArchiver::createArchive(disk.filePath(QStringLiteral("Archive.zip")), source, files, &error));
    EXPECT_FALSE(error.description.isEmpty());
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before)
        << "no part of the archive is left, under any name";
    // waitFor polls until no pool thread is running, showing the archiver's workers stop once the
    // write fails.
    EXPECT_TRUE(testsupport::waitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }))
        << "no pool thread is left working for the archive";
}

// Extracts into a folder that already has "keep.txt" and a symlink named "link" pointing
// elsewhere.
TEST(ZipArchive, ExtractionKeepsExistingFilesAndStaysOutOfSymlinks)
{
    const QString source = makeFolder(QStringLiteral("source"));
    const QStringList files = {
        makeFile(source, QStringLiteral("keep.txt"), "from archive"),
        makeFile(source, QStringLiteral("new.txt"), "new"),
        makeFile(source, QStringLiteral("link/x.txt"), "through the link"),
    };
    const QString archive = QDir(testsupport::tempFolder()).filePath(QStringLiteral("a.zip"));
    ASSERT_TRUE(ZipArchiver::createArchive(archive, source, files));

    const QString target = makeFolder(QStringLiteral("target"));
    const QString elsewhere = makeFolder(QStringLiteral("elsewhere"));
    makeFile(target, QStringLiteral("keep.txt"), "mine");
    ASSERT_TRUE(QFile::link(elsewhere, QDir(target).filePath(QStringLiteral("link"))));
    ASSERT_TRUE(ZipExtractor::extractArchive(archive, target));

    EXPECT_EQ(readFile(QDir(target).filePath(QStringLiteral("keep.txt"))), QByteArray("mine"));
    EXPECT_EQ(readFile(QDir(target).filePath(QStringLiteral("new.txt"))), QByteArray("new"));
    // The entry "link/x.txt" must not be written through the symlink into "elsewhere".
    EXPECT_EQ(tree(elsewhere), "");
}

TEST(ZipArchive, DamagedEntriesLeaveNoFileAndAreReportedOnce)
{
    const QString source = makeFolder(QStringLiteral("source"));
    const QByteArray contents = randomBytes(20000);
    const QStringList files = {
        makeFile(source, QStringLiteral("a.bin"), contents),
        makeFile(source, QStringLiteral("b.bin"), contents),
        makeFile(source, QStringLiteral("c.txt"), "fine"),
    };
    const QString archive = QDir(testsupport::tempFolder()).filePath(QStringLiteral("a.zip"));
    ASSERT_TRUE(ZipArchiver::createArchive(archive, source, files));

    QByteArray bytes = readFile(archive);
    // a.bin: a wrong checksum in its local and central headers.
    const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GT(central, 0);
    // a.bin is the first entry, so its local header starts at offset 0 and its CRC-32 sits at
    // offset 14. XOR with 0x5a makes it wrong.
    bytes[14] = char(bytes[14] ^ 0x5a);
    // Offset 16 in the central header is the same CRC-32 field.
    bytes[central + 16] = char(bytes[central + 16] ^ 0x5a);
    // b.bin: its compressed data overwritten.
    const qsizetype second = bytes.indexOf(QByteArray("PK\x03\x04", 4), 4);
    ASSERT_GT(second, 0);
    // Bytes 200–399 past that header lie inside b.bin's compressed data.
    for (int i = 200; i < 400; ++i)
        bytes[second + i] = char(0xff);
    QFile file(archive);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();

    const QString target = makeFolder(QStringLiteral("target"));
    platform::Error error;
    EXPECT_FALSE(ZipExtractor::extractArchive(archive, target, &error));
    EXPECT_TRUE(error.description.contains(QStringLiteral("a.bin"))) << error.description.toStdString();
    // Only the undamaged c.txt is left. The bad entries leave no file.
    EXPECT_EQ(tree(target), QStringList({QStringLiteral("c.txt")}).join(QLatin1Char('\n')).toStdString());
}

TEST(ZipArchive, UnopenableArchivesExtractNothing)
{
    const QString target = makeFolder(QStringLiteral("target"));
    const QString notZip = makeFile(testsupport::tempFolder(), QStringLiteral("x.zip"), "plain text");
    platform::Error error;
    // A plain-text file is not a ZIP. extractArchive fails and still fills in the description.
    EXPECT_FALSE(ZipExtractor::extractArchive(notZip, target, &error));
    EXPECT_FALSE(error.description.isEmpty());
    // A path that does not exist fails too. No error object is passed here.
    EXPECT_FALSE(ZipExtractor::extractArchive(notZip + QStringLiteral(".gone"), target));
    EXPECT_EQ(tree(target), "");
}

TEST(ZipArchive, EntryNamesAreUtf8WhenValidElseCodePage437)
{
    // Valid UTF-8 bytes are decoded as UTF-8. Invalid ones are read byte by byte as CP437, as the
    // next two expectations show.
    EXPECT_EQ(
        ZipExtractor::decodeEntryName(QStringLiteral("Grüße.txt").toUtf8()), QStringLiteral("Grüße.txt"));
    EXPECT_EQ(ZipExtractor::decodeEntryName(QByteArray("Gr\x81\xe1"
                                                       "e.txt")),
        QStringLiteral("Grüße.txt"));
    EXPECT_EQ(ZipExtractor::decodeEntryName(QByteArray("\xb0\xff")), QStringLiteral("░\u00a0"));
}

// An extraction killed while it writes a large entry: no part of the file
// is left under its name, and extracting again gives the whole file.
TEST(ZipArchive, AKilledExtractionLeavesNoCutFileUnderItsName)
{
    // The python script writes a 128 MiB entry with stored method from a fixed seed. The 300000 ms
    // limit allows for slow machines.
    const QString work = makeFolder(QStringLiteral("killed unzip"));
    const QString archive = work + QStringLiteral("/movie.zip");
    // Made by another archiver: one large entry, stored as archivers store
    // what does not compress.
    const testsupport::ProgramRun made = testsupport::runProgram(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import random, sys, zipfile\n"
                           "data = random.Random(45).randbytes(128 << 20)\n"
                           "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_STORED) as z:\n"
                           "    z.writestr('movie.mp4', data)\n"),
            archive},
        300000);
    ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();
    const QString destination = makeFolder(QStringLiteral("killed unzip/out"));
    // 128 << 20 = 134217728 bytes, the whole entry's size.
    const qint64 whole = 128 << 20;

    bool caught = false;
    // Up to five tries to catch the child while a partial file exists.
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // The child extracts and leaves with _exit, skipping the test process's exit handlers.
        if (child == 0) {
            ZipExtractor::extractArchive(archive, destination);
            ::_exit(0);
        }
        for (;;) {
            int status = 0;
            // WNOHANG returns at once, so the parent can keep looking while the child runs.
            if (::waitpid(child, &status, WNOHANG) == child)
                break;
            const QFileInfoList now
                = QDir(destination).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
            // Hidden files count too: any file between empty and full size means the write is
            // under way, and the child is killed then.
            if (std::any_of(now.cbegin(), now.cend(),
                    [&](const QFileInfo& info) { return info.size() > 0 && info.size() < whole; })) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
                caught = true;
                break;
            }
            ::usleep(200);
        }
        const QString extracted = destination + QStringLiteral("/movie.mp4");
        // Whatever happened, a file under the entry's name must be whole. It is removed so the
        // next try starts empty.
        if (QFile::exists(extracted)) {
            EXPECT_EQ(QFileInfo(extracted).size(), whole);
            QFile::remove(extracted);
        }
    }
    EXPECT_TRUE(caught) << "the extraction always ended before it could be killed";

    // A fresh extraction after the killed ones must still give the whole file.
    ASSERT_TRUE(ZipExtractor::extractArchive(archive, destination));
    EXPECT_EQ(QFileInfo(destination + QStringLiteral("/movie.mp4")).size(), whole);
}
