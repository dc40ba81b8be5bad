/*
 * Exercises the static FileManager operations (move, copy, remove, folder creation, listing and
 * dates) on real folders under the test's temporary folder, checking both each call's result and
 * what is left on disk afterwards. Failing calls get an Error pointer, and the test checks its
 * kind with error.is; some successful calls pass nullptr instead. Moves run through both
 * implementations listed in kMoves, each in its own subfolder. Tests that need a second file
 * system or a small disk skip themselves when /dev/shm or SmallFileSystem cannot provide one.
 */
#include <functional>

#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThreadPool>

#include <gtest/gtest.h>

#include "foundation/FileManager.h"
#include "support/SmallFileSystem.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

using platform::Error;
using platform::FileManager;

namespace {

// Fails the test when the file cannot be opened for writing; because the helper returns void,
// ASSERT_TRUE ends only this helper and the calling test carries on.
void writeFile(const QString& path, const QByteArray& contents)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(contents);
}

// Creates the folder and any missing parents, ignoring whether that succeeds, and returns the path
// so one call can both create a folder and name it.
QString makeFolder(const QString& path)
{
    QDir().mkpath(path);
    return path;
}

using MoveFunction = std::function<bool(const QString&, const QString&, Error*)>;

// Pairs a display name, used both in SCOPED_TRACE and as the variant's subfolder, with one move
// implementation, so the same cases run against each.
struct MoveVariant
{
    const char* name;
    MoveFunction move;
};

// moveItem and moveItemWithoutNoReplaceRename are wrapped to one signature; the test expects both
// to follow exactly the same no-replace rules.
const MoveVariant kMoves[] = {
    {"renameat2", [](auto& a, auto& b, Error* e) { return FileManager::moveItem(a, b, e); }},
    {"fallback",
        [](auto& a, auto& b, Error* e) { return FileManager::moveItemWithoutNoReplaceRename(a, b, e); }},
};

} // namespace

TEST(FileManager, MoveNeverReplacesAFileOrAnEmptyFolder)
{
    // Each variant works in its own subfolder named after it, so files left by one variant cannot
    // affect the next.
    for (const MoveVariant& variant : kMoves) {
        SCOPED_TRACE(variant.name);
        const QString base = makeFolder(testsupport::tempFolder() + "/" + variant.name);
        writeFile(base + "/a.txt", "A");
        writeFile(base + "/b.txt", "B");
        makeFolder(base + "/empty");
        makeFolder(base + "/folder");
        writeFile(base + "/folder/inside.txt", "I");

        // Each pair points at an occupied name; after every attempt all four originals are
        // checked, so a refused call must have touched neither side.
        struct Case
        {
            QString from, to;
        } cases[] = {
            {base + "/a.txt", base + "/b.txt"}, // file onto file
            {base + "/a.txt", base + "/empty"}, // file onto empty folder
            {base + "/folder", base + "/empty"}, // folder onto empty folder (rename(2) would replace it)
            {base + "/folder", base + "/b.txt"}, // folder onto file
            {base + "/a.txt", base + "/a.txt"}, // onto itself
        };
        for (const Case& c : cases) {
            SCOPED_TRACE((c.from + " -> " + c.to).toStdString());
            Error error;
            EXPECT_FALSE(variant.move(c.from, c.to, &error));
            // A move onto itself is also reported as FileExists rather than succeeding as a no-op.
            EXPECT_TRUE(error.is(FileManager::FileExists));
            EXPECT_EQ(error.domain, FileManager::errorDomain());
            EXPECT_FALSE(error.description.isEmpty());
            // Contents are rechecked after each case, so a move that failed only after removing or
            // overwriting something would be caught here.
            EXPECT_EQ(testfiles::readFile(base + "/a.txt"), "A");
            EXPECT_EQ(testfiles::readFile(base + "/b.txt"), "B");
            EXPECT_EQ(testfiles::readFile(base + "/folder/inside.txt"), "I");
            EXPECT_TRUE(QDir(base + "/empty").isEmpty());
        }

        // A free name works, for files and folders, and leaves no placeholder.
        EXPECT_TRUE(variant.move(base + "/a.txt", base + "/c.txt", nullptr));
        EXPECT_EQ(testfiles::readFile(base + "/c.txt"), "A");
        // The old name is gone after the move, so the move left no copy behind.
        EXPECT_FALSE(FileManager::fileExists(base + "/a.txt"));
        // Folders move together with their contents; a null Error pointer is accepted.
        EXPECT_TRUE(variant.move(base + "/folder", base + "/moved", nullptr));
        EXPECT_EQ(testfiles::readFile(base + "/moved/inside.txt"), "I");
        EXPECT_FALSE(FileManager::fileExists(base + "/folder"));

        // A folder cannot go inside itself; nothing is left behind.
        Error error;
        // Only the refusal and the unchanged contents of moved are checked here, not the error
        // kind.
        EXPECT_FALSE(variant.move(base + "/moved", base + "/moved/sub", &error));
        EXPECT_EQ(QDir(base + "/moved").entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
            QStringList {"inside.txt"});

        // Cleared so that the NoSuchFile check below reflects only this call and not the error
        // left by the previous one.
        error = {};
        EXPECT_FALSE(variant.move(base + "/missing", base + "/x", &error));
        EXPECT_TRUE(error.is(FileManager::NoSuchFile));
    }
}

TEST(FileManager, MoveAcrossFileSystemsCopiesThenRemoves)
{
    // A folder on tmpfs; if it cannot be created, the test is skipped.
    QTemporaryDir other(QStringLiteral("/dev/shm/folivant-test-XXXXXX"));
    if (!other.isValid())
        GTEST_SKIP() << "no /dev/shm";
    struct stat a = {};
    struct stat b = {};
    const QString base = makeFolder(testsupport::tempFolder() + "/src");
    stat(QFile::encodeName(base).constData(), &a);
    stat(QFile::encodeName(other.path()).constData(), &b);
    // Equal device numbers mean a plain rename would work between the two folders, so the
    // copy-then-remove path would never be exercised.
    if (a.st_dev == b.st_dev)
        GTEST_SKIP() << "the temporary home and /dev/shm are on the same file system";

    makeFolder(base + "/tree/sub");
    writeFile(base + "/tree/sub/f.txt", "F");
    // A relative link target, so after the move it should resolve inside the new tree.
    ASSERT_EQ(symlink("sub/f.txt", QFile::encodeName(base + "/tree/link").constData()), 0);
    const QDateTime stamp = QDateTime::fromSecsSinceEpoch(1'000'000'000);
    // A fixed modification time, so the check after the move shows that the date was carried
    // across rather than set to the time of the copy.
    ASSERT_TRUE(FileManager::setModificationDate(base + "/tree/sub/f.txt", stamp));

    writeFile(other.path() + "/taken", "T");
    Error error;
    // Refused before any copying starts: both the occupied target and the source keep their
    // contents.
    EXPECT_FALSE(FileManager::moveItem(base + "/tree", other.path() + "/taken", &error));
    EXPECT_TRUE(error.is(FileManager::FileExists));
    EXPECT_EQ(testfiles::readFile(other.path() + "/taken"), "T");
    EXPECT_EQ(testfiles::readFile(base + "/tree/sub/f.txt"), "F");

    ASSERT_TRUE(FileManager::moveItem(base + "/tree", other.path() + "/tree", &error))
        << error.description.toStdString();
    EXPECT_FALSE(FileManager::fileExists(base + "/tree"));
    EXPECT_EQ(testfiles::readFile(other.path() + "/tree/sub/f.txt"), "F");
    EXPECT_EQ(FileManager::modificationDate(other.path() + "/tree/sub/f.txt"), stamp);
    // The link arrives as a link whose relative target now resolves under the new location.
    EXPECT_EQ(QFileInfo(other.path() + "/tree/link").symLinkTarget(), other.path() + "/tree/sub/f.txt");
    EXPECT_TRUE(QFileInfo(other.path() + "/tree/link").isSymLink());
}

TEST(FileManager, RecursiveRemoveUnlinksSymlinksInsteadOfEnteringThem)
{
    const QString outside = makeFolder(testsupport::tempFolder() + "/outside");
    writeFile(outside + "/keep.txt", "K");
    const QString tree = makeFolder(testsupport::tempFolder() + "/tree/deeper");
    writeFile(tree + "/f.txt", "F");
    // Three kinds of link inside the tree: one to a folder outside, one to a file outside and one
    // dangling; removal must delete the links themselves and leave outside untouched.
    ASSERT_EQ(
        symlink(QFile::encodeName(outside).constData(), QFile::encodeName(tree + "/toFolder").constData()),
        0);
    ASSERT_EQ(symlink(QFile::encodeName(outside + "/keep.txt").constData(),
                  QFile::encodeName(tree + "/toFile").constData()),
        0);
    ASSERT_EQ(symlink("/nonexistent", QFile::encodeName(tree + "/dangling").constData()), 0);

    Error error;
    ASSERT_TRUE(FileManager::removeItem(testsupport::tempFolder() + "/tree", &error))
        << error.description.toStdString();
    EXPECT_FALSE(FileManager::fileExists(testsupport::tempFolder() + "/tree"));
    // keep.txt surviving shows that neither link pointing outside was followed.
    EXPECT_EQ(testfiles::readFile(outside + "/keep.txt"), "K");

    // The top item being the symlink: only the link goes.
    const QString link = testsupport::tempFolder() + "/link";
    ASSERT_EQ(symlink(QFile::encodeName(outside).constData(), QFile::encodeName(link).constData()), 0);
    // Even with a trailing slash, which usually makes path lookup go through the link, removeItem
    // deletes the link itself and not the folder it points to.
    EXPECT_TRUE(FileManager::removeItem(link + "/", &error));
    EXPECT_FALSE(FileManager::fileExists(link));
    EXPECT_EQ(testfiles::readFile(outside + "/keep.txt"), "K");

    // error still holds whatever the earlier calls left, so it is cleared before the kind reported
    // for the now missing link is checked.
    error = {};
    EXPECT_FALSE(FileManager::removeItem(link, &error));
    EXPECT_TRUE(error.is(FileManager::NoSuchFile));
}

TEST(FileManager, CopyNeverOverwritesAndKeepsLinksAndDates)
{
    const QString base = testsupport::tempFolder();
    makeFolder(base + "/src/sub");
    writeFile(base + "/src/sub/f.txt", "F");
    // Owner read, write and execute only (0700), so the permission check on the copy has a value
    // other than the default.
    QFile::setPermissions(base + "/src/sub/f.txt", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // One absolute link to a path outside the test folder and one relative link to a folder; both
    // must be copied as links with their targets unchanged.
    ASSERT_EQ(symlink("/etc/hostname", QFile::encodeName(base + "/src/abs").constData()), 0);
    ASSERT_EQ(symlink("sub", QFile::encodeName(base + "/src/rel").constData()), 0);
    const QDateTime stamp = QDateTime::fromMSecsSinceEpoch(1'234'567'890'123);
    ASSERT_TRUE(FileManager::setModificationDate(base + "/src/sub/f.txt", stamp));
    // Set after the folder's file exists, since adding entries changes a folder's date; the copy
    // likewise has to restore the folder's date after filling it.
    ASSERT_TRUE(FileManager::setModificationDate(base + "/src/sub", stamp));
    writeFile(base + "/existing.txt", "E");
    makeFolder(base + "/existingFolder");

    Error error;
    EXPECT_FALSE(FileManager::copyItem(base + "/src/sub/f.txt", base + "/existing.txt", &error));
    EXPECT_TRUE(error.is(FileManager::FileExists));
    EXPECT_EQ(testfiles::readFile(base + "/existing.txt"), "E");
    // A source copied onto an existing empty folder is refused too, and nothing is copied into
    // that folder.
    EXPECT_FALSE(FileManager::copyItem(base + "/src", base + "/existingFolder", &error));
    EXPECT_TRUE(QDir(base + "/existingFolder").isEmpty());
    // Copying src to a path inside itself must be refused before anything is created there.
    EXPECT_FALSE(FileManager::copyItem(base + "/src", base + "/src/sub/inner", &error))
        << "a folder copied into itself";
    EXPECT_FALSE(FileManager::fileExists(base + "/src/sub/inner"));

    ASSERT_TRUE(FileManager::copyItem(base + "/src", base + "/copy", &error))
        << error.description.toStdString();
    EXPECT_EQ(testfiles::readFile(base + "/copy/sub/f.txt"), "F");
    EXPECT_EQ(testfiles::readFile(base + "/src/sub/f.txt"), "F");
    EXPECT_EQ(FileManager::modificationDate(base + "/copy/sub/f.txt"), stamp);
    EXPECT_EQ(FileManager::modificationDate(base + "/copy/sub"), stamp);
    EXPECT_EQ(QFile::permissions(base + "/copy/sub/f.txt"), QFile::permissions(base + "/src/sub/f.txt"));
    EXPECT_TRUE(QFileInfo(base + "/copy/abs").isSymLink());
    EXPECT_EQ(QFile::symLinkTarget(base + "/copy/abs"), "/etc/hostname");
    // Starts as true, so the check below shows that fileExists writes false for the link.
    bool isDirectory = true;
    EXPECT_TRUE(FileManager::fileExists(base + "/copy/rel", &isDirectory));
    EXPECT_FALSE(isDirectory) << "a symlink to a folder is not a folder";
}

TEST(FileManager, AWideFolderCopiesWholeOrNotAtAll)
{
    // Enough entries for the copy to share them among threads, and a folder
    // below with its own; a pipe among them cannot be copied.
    const QString base = testsupport::tempFolder();
    makeFolder(base + "/wide/inner");
    // File i holds the digits of i repeated i + 1 times, so sizes differ: f12.txt is "12" thirteen
    // times, 26 bytes; inner gets 300 small files of its own.
    for (int i = 0; i < 300; ++i) {
        writeFile(base + QStringLiteral("/wide/f%1.txt").arg(i), QByteArray::number(i).repeated(i + 1));
        writeFile(base + QStringLiteral("/wide/inner/g%1.txt").arg(i), QByteArray::number(-i));
    }
    Error error;
    ASSERT_TRUE(FileManager::copyItem(base + "/wide", base + "/copy", &error))
        << error.description.toStdString();
    for (int i = 0; i < 300; ++i) {
        ASSERT_EQ(testfiles::readFile(base + QStringLiteral("/copy/f%1.txt").arg(i)),
            QByteArray::number(i).repeated(i + 1));
        ASSERT_EQ(
            testfiles::readFile(base + QStringLiteral("/copy/inner/g%1.txt").arg(i)), QByteArray::number(-i));
    }

    // The pipe is added after the first copy succeeded; copying it fails, and every file already
    // written for the second copy must then be removed.
    ASSERT_EQ(mkfifo(QFile::encodeName(base + "/wide/inner/pipe").constData(), 0600), 0);
    EXPECT_FALSE(FileManager::copyItem(base + "/wide", base + "/second", &error));
    EXPECT_FALSE(FileManager::fileExists(base + "/second")) << "a failed copy leaves nothing";
}

TEST(FileManager, ACopyCutShortByAFullDiskLeavesNothingAndFreesThePool)
{
    // A 4 MiB file system; when one cannot be made, skipReason says why and the test is skipped.
    testsupport::SmallFileSystem disk(QStringLiteral("small"), 4 << 20);
    if (!disk.skipReason().isEmpty())
        GTEST_SKIP() << disk.skipReason().toStdString();
    // A folder wide enough for its entries to be shared among the pool's
    // threads, and far larger than the room left.
    const QString base = testsupport::tempFolder();
    makeFolder(base + "/wide/inner");
    // 400 files of 64 KiB each make 25 MiB, against the 1 MiB left free below.
    const QByteArray contents(64 << 10, 'x');
    for (int i = 0; i < 200; ++i) {
        writeFile(base + QStringLiteral("/wide/f%1.txt").arg(i), contents);
        writeFile(base + QStringLiteral("/wide/inner/g%1.txt").arg(i), contents);
    }
    ASSERT_TRUE(disk.leaveFree(1 << 20));
    // A snapshot of the small disk's entries, hidden ones included, so a leftover partial copy or
    // temporary under any name shows up as a difference.
    const QStringList before
        = QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    Error error;
    EXPECT_FALSE(FileManager::copyItem(base + "/wide", disk.filePath("wide"), &error));
    // Only checks that the error text contains the word "space".
    EXPECT_TRUE(error.description.contains("space")) << error.description.toStdString();
    EXPECT_EQ(QDir(disk.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), before)
        << "no part of the copy is left, under any name";
    // waitFor polls until the global pool has no active threads; workers still copying after the
    // failure would fail this check.
    EXPECT_TRUE(testsupport::waitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }))
        << "no pool thread is left working for the copy";
}

TEST(FileManager, AbsentOrRelativePathsAreRefused)
{
    const QString scratch = testsupport::tempFolder();
    const QString saved = QDir::currentPath();
    // The working folder is set to scratch, so a relative path that was wrongly accepted would
    // land where the checks after the loop look for it.
    ASSERT_TRUE(QDir::setCurrent(scratch));
    // x exists in scratch, so "remove relative" would delete a real file if relative names were
    // resolved.
    writeFile(scratch + "/x", "X");

    struct Case
    {
        const char* name;
        std::function<bool(Error*)> run;
    } cases[] = {
        {"create empty", [](Error* e) { return FileManager::createDirectory("", true, e); }},
        {"create relative", [](Error* e) { return FileManager::createDirectory("made", true, e); }},
        {"remove empty", [](Error* e) { return FileManager::removeItem("", e); }},
        {"remove relative", [](Error* e) { return FileManager::removeItem("x", e); }},
        {"remove root", [](Error* e) { return FileManager::removeItem("/", e); }},
        {"remove dot-dot", [&](Error* e) { return FileManager::removeItem(scratch + "/..", e); }},
        {"move to empty", [&](Error* e) { return FileManager::moveItem(scratch + "/x", "", e); }},
        {"move to relative", [&](Error* e) { return FileManager::moveItem(scratch + "/x", "y", e); }},
        {"copy to relative", [&](Error* e) { return FileManager::copyItem(scratch + "/x", "y", e); }},
        {"date of relative",
            [](Error* e) { return FileManager::setModificationDate("x", QDateTime::currentDateTime(), e); }},
    };
    // Every call must report InvalidName, including removing / and a path ending in "..".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Error error;
        EXPECT_FALSE(c.run(&error));
        EXPECT_TRUE(error.is(FileManager::InvalidName));
    }
    EXPECT_EQ(testfiles::readFile(scratch + "/x"), "X");
    EXPECT_FALSE(QFileInfo::exists(scratch + "/made"));
    EXPECT_FALSE(QFileInfo::exists(scratch + "/y"));
    // Restores the working folder for later tests.
    QDir::setCurrent(saved);
}

TEST(FileManager, CreateDirectory)
{
    const QString base = testsupport::tempFolder();
    Error error;
    // With true, the missing parents a and b are created and an existing folder counts as success;
    // with false, an existing folder gives FileExists and a missing parent gives NoSuchFile.
    EXPECT_TRUE(FileManager::createDirectory(base + "/a/b/c", true, &error));
    EXPECT_TRUE(FileManager::createDirectory(base + "/a/b/c", true, &error)) << "an existing folder is fine";
    EXPECT_FALSE(FileManager::createDirectory(base + "/a/b/c", false, &error));
    EXPECT_TRUE(error.is(FileManager::FileExists));
    EXPECT_FALSE(FileManager::createDirectory(base + "/x/y", false, &error));
    EXPECT_TRUE(error.is(FileManager::NoSuchFile));
    writeFile(base + "/file", "F");
    // An existing file is not a folder, so even with true the name is reported as FileExists.
    EXPECT_FALSE(FileManager::createDirectory(base + "/file", true, &error));
    EXPECT_TRUE(error.is(FileManager::FileExists));
    // A path below a regular file fails; its error kind is not checked.
    EXPECT_FALSE(FileManager::createDirectory(base + "/file/sub", true, &error));
}

TEST(FileManager, ListingsDoNotFollowSymlinks)
{
    const QString base = makeFolder(testsupport::tempFolder() + "/list");
    const QString outside = makeFolder(testsupport::tempFolder() + "/outside");
    writeFile(outside + "/secret", "S");
    makeFolder(base + "/folder/inner");
    writeFile(base + "/folder/inner/f", "F");
    writeFile(base + "/.hidden", "H");
    ASSERT_EQ(
        symlink(QFile::encodeName(outside).constData(), QFile::encodeName(base + "/out").constData()), 0);

    // Returns only the immediate names, hidden ones included, with the symlink listed as an entry;
    // the order is not fixed, hence the sort.
    QStringList contents = FileManager::contentsOfDirectory(base);
    contents.sort();
    EXPECT_EQ(contents, (QStringList {".hidden", "folder", "out"}));

    // Returns paths relative to base, each parent before its children; out is listed but not
    // entered, so nothing from outside appears, which the count of five confirms.
    const QStringList subpaths = FileManager::subpathsOfDirectory(base);
    EXPECT_EQ(QStringList(subpaths).size(), 5);
    for (const char* expected : {".hidden", "folder", "folder/inner", "folder/inner/f", "out"})
        EXPECT_TRUE(subpaths.contains(expected)) << expected;
    EXPECT_LT(subpaths.indexOf("folder"), subpaths.indexOf("folder/inner"));
    EXPECT_LT(subpaths.indexOf("folder/inner"), subpaths.indexOf("folder/inner/f"));

    bool isDirectory = true;
    // fileExists describes the link itself: out is not a folder even though it points at one.
    EXPECT_TRUE(FileManager::fileExists(base + "/out", &isDirectory));
    EXPECT_FALSE(isDirectory);
    EXPECT_TRUE(FileManager::fileExists(base + "/folder", &isDirectory));
    EXPECT_TRUE(isDirectory);

    Error error;
    // A missing folder yields an empty list and NoSuchFile; subpathsOfDirectory is called without
    // an Error, and only its empty result is checked.
    EXPECT_TRUE(FileManager::contentsOfDirectory(base + "/missing", &error).isEmpty());
    EXPECT_TRUE(error.is(FileManager::NoSuchFile));
    EXPECT_TRUE(FileManager::subpathsOfDirectory(base + "/missing").isEmpty());
}

// Sparse files made by `truncate` with a few blocks of data: a copy, and a
// move across file systems, hold the same bytes in no more space than the
// original (not 64 MiB of written zeros).
TEST(FileManager, CopiesOfSparseFilesKeepTheirHoles)
{
    // An apparent size of 64 MiB (67,108,864 bytes), while only three 4 KiB blocks hold data.
    constexpr qint64 kSize = 64 << 20;
    const QString base = makeFolder(testsupport::tempFolder() + "/sparse");
    QTemporaryDir shm(QStringLiteral("/dev/shm/folivant-test-XXXXXX"));
    struct Case
    {
        const char* name;
        // endsInData picks where the last block is written, and move selects moveItem instead of
        // copyItem.
        bool endsInData; // else in a hole
        QString source;
        QString target;
        bool move;
    };
    std::vector<Case> cases = {
        {"copy, ends in a hole", false, base + "/a.img", base + "/a copy.img", false},
        {"copy, ends in data", true, base + "/b.img", base + "/b copy.img", false},
    };
    // The case that moves to another file system runs only when a folder in /dev/shm could be
    // made.
    if (shm.isValid())
        cases.push_back({"move to another file system", false, base + "/c.img", shm.path() + "/c.img", true});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // truncate -s creates a file of kSize bytes with no data blocks; runProgram reports its
        // exit code and error output.
        const testsupport::ProgramRun made = testsupport::runProgram(
            QStringLiteral("truncate"), {QStringLiteral("-s"), QString::number(kSize), c.source});
        ASSERT_EQ(made.exitCode, 0) << made.errors.toStdString();
        {
            QFile file(c.source);
            ASSERT_TRUE(file.open(QIODevice::ReadWrite));
            // Data goes at offset 0, at 32 MiB, and either in the last 4 KiB or at 32 MiB + 8 KiB,
            // which leaves a hole up to the end; each block repeats one letter, e.g. offset 0
            // gives 'a' and 32 MiB gives 'i' (33,554,432 mod 23 = 8).
            for (const qint64 at : {qint64(0), kSize / 2, c.endsInData ? kSize - 4096 : kSize / 2 + 8192}) {
                ASSERT_TRUE(file.seek(at));
                ASSERT_EQ(file.write(QByteArray(4096, char('a' + at % 23))), 4096);
            }
        }
        const QByteArray original = testfiles::readFile(c.source);
        struct stat source = {};
        ASSERT_EQ(stat(QFile::encodeName(c.source).constData(), &source), 0);
        // The three written blocks take 12 KiB; more than 1 MiB allocated means the file system
        // filled in the holes, and the test stops here.
        ASSERT_LT(source.st_blocks * 512, 1 << 20) << "the file system keeps no holes";

        Error error;
        ASSERT_TRUE(c.move ? FileManager::moveItem(c.source, c.target, &error)
                           : FileManager::copyItem(c.source, c.target, &error))
            << error.description.toStdString();
        struct stat copy = {};
        ASSERT_EQ(stat(QFile::encodeName(c.target).constData(), &copy), 0);
        EXPECT_EQ(copy.st_size, kSize);
        EXPECT_LE(copy.st_blocks, source.st_blocks + 8); // a block of slack for the extent map
        // EXPECT_TRUE rather than EXPECT_EQ, so a mismatch does not print two 64 MiB buffers.
        EXPECT_TRUE(testfiles::readFile(c.target) == original);
    }
}
