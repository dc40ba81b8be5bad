// Archives checked against outside readers and writers: unzip and Python's
// zipfile module.
#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>
#include <zlib.h>

#include "app/DirectoryViewController.h"
#include "core/Configuration.h"
#include "core/File.h"
#include "core/ZipArchiver.h"
#include "core/ZipExtractor.h"
#include "core_ui/ShareView.h"
#include "support/SmallFileSystem.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/Window.h"

using namespace testfiles;

namespace {

// exitCode stays -1 when the program timed out or did not exit normally.
struct ProcessResult
{
    int exitCode = -1;
    QString output;
};

// Merges stdout and stderr so failures show the program's own messages. After 60 s the default
// {-1, ""} is returned.
ProcessResult run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(60000))
        return {};
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
        QString::fromUtf8(process.readAll())};
}

ProcessResult python(const QString& script, const QStringList& arguments)
{
    // "-c" runs the script text. The following arguments become sys.argv[1] onwards.
    return run(QStringLiteral("python3"), QStringList {QStringLiteral("-c"), script} + arguments);
}

// Prints "name|flag|method|mtime" per entry, times as local epoch seconds.
const QString kListEntries = QStringLiteral(R"(
import sys, time, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    for i in z.infolist():
        print("%s|%d|%d|%d" % (i.filename, i.flag_bits, i.compress_type, int(time.mktime(i.date_time + (0, 0, -1)))))
)");

// About 3.5 MB of log lines, some repeated from far back.
QByteArray bigText()
{
    // Appends lines until about 3.5 MB. i = 1 gives 7919, and i = 977 gives 977 itself. The
    // modulus keeps numbers below 100003, so lines recur far apart.
    QByteArray text;
    for (int i = 0; text.size() < 3500000; ++i)
        text += "entry " + QByteArray::number(i % 977 == 0 ? i : i * 7919 % 100003)
            + " of the quarterly log\n";
    return text;
}

// Shows the browser on `folder` in `window`, in the edit mode.
DirectoryViewController* showEditing(platform::Window& window, const QString& folder)
{
    // Sets the folder before the controller is shown, then enters edit mode so rows can be ticked.
    auto* browser = new DirectoryViewController;
    browser->setDirectoryPath(folder);
    window.setRootViewController(new platform::NavigationController(browser));
    window.makeKeyAndVisible();
    browser->editClicked();
    return browser;
}

} // namespace

// Reads our archive with unzip and with Python's zipfile. Entries must be UTF-8-flagged, deflated,
// free of folder entries and stamped with the files' times.
TEST(ZipPeer, OurArchivesReadCleanlyElsewhere)
{
    const QString source = makeFolder(QStringLiteral("source"));
    const QStringList files = {
        makeFile(source, QStringLiteral("Trips/a.jpg"), QByteArray(50000, 'j')),
        makeFile(source, QStringLiteral("Grüße.txt"), "hello"),
        makeFile(source, QStringLiteral("notes.txt"), QByteArray()),
        // Deflated in several pieces, with repeats across the pieces' edges.
        makeFile(source, QStringLiteral("log.txt"), bigText()),
    };
    // The empty folder is passed to the archiver but must not appear as an entry.
    QDir(source).mkpath(QStringLiteral("Trips/empty"));
    const QString archive = QDir(source).filePath(QStringLiteral("Archive.zip"));
    ASSERT_TRUE(ZipArchiver::createArchive(
        archive, source, files + QStringList {QDir(source).filePath(QStringLiteral("Trips/empty"))}));

    // unzip -t checks every entry's data and CRC and exits 0 only if all pass.
    const ProcessResult test = run(QStringLiteral("unzip"), {QStringLiteral("-t"), archive});
    EXPECT_EQ(test.exitCode, 0) << test.output.toStdString();

    const ProcessResult listing = python(kListEntries, {archive});
    ASSERT_EQ(listing.exitCode, 0) << listing.output.toStdString();
    const QStringList lines = listing.output.trimmed().split(QLatin1Char('\n'));
    // Four lines for four files: the empty folder added no line.
    ASSERT_EQ(lines.size(), 4) << listing.output.toStdString();
    const QStringList expectedNames = {QStringLiteral("Trips/a.jpg"), QStringLiteral("Grüße.txt"),
        QStringLiteral("notes.txt"), QStringLiteral("log.txt")};
    for (int i = 0; i < lines.size(); ++i) {
        const QStringList fields = lines[i].split(QLatin1Char('|'));
        ASSERT_EQ(fields.size(), 4);
        EXPECT_EQ(fields[0], expectedNames[i]); // no folder entries, "/" separators, UTF-8
        // Bit 0x800 marks a UTF-8 name and is set even on ASCII names here.
        EXPECT_TRUE(fields[1].toInt() & 0x800);
        // Method 8 is deflate, used even for the empty file.
        EXPECT_EQ(fields[2].toInt(), 8); // deflate
        const qint64 modified = QFileInfo(files[i]).lastModified().toSecsSinceEpoch();
        EXPECT_LE(qAbs(fields[3].toLongLong() - modified), 2);
    }
}

// Only an empty folder is given, so the archive has no entries, yet zipfile opens it and testzip
// passes.
TEST(ZipPeer, AnEmptyArchiveIsValid)
{
    const QString source = makeFolder(QStringLiteral("source"));
    const QString archive = QDir(source).filePath(QStringLiteral("Archive.zip"));
    ASSERT_TRUE(ZipArchiver::createArchive(archive, source, {makeFolder(QStringLiteral("source/empty"))}));
    const ProcessResult listing = python(kListEntries, {archive});
    EXPECT_EQ(listing.exitCode, 0) << listing.output.toStdString();
    EXPECT_TRUE(listing.output.trimmed().isEmpty());
}

// Builds an archive of hostile entry names with Python. Extraction must stay inside the target and
// leave existing files alone.
TEST(ZipPeer, HostileArchivesWriteNothingOutsideTheTarget)
{
    const QString sandbox = makeFolder(QStringLiteral("sandbox"));
    const QString target = makeFolder(QStringLiteral("sandbox/target"));
    makeFile(target, QStringLiteral("existing.txt"), "mine");
    const QString absolute = QDir(sandbox).filePath(QStringLiteral("abs.txt"));
    const QString archive = QDir(testsupport::tempFolder()).filePath(QStringLiteral("hostile.zip"));

    // Entries climb with "..", use an absolute path, use backslashes, replace an existing file,
    // are a symlink, go through that symlink, or carry a CP437 name.
    const ProcessResult made = python(QStringLiteral(R"(
import stat, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    z.writestr("../x.txt", "climb")
    z.writestr("ok/../../y.txt", "climb")
    z.writestr(sys.argv[2], "absolute")
    z.writestr("a\\b\\c.txt", "backslashes")
    z.writestr("existing.txt", "replaced")
    link = zipfile.ZipInfo("link")
    link.external_attr = (stat.S_IFLNK | 0o777) << 16
    z.writestr(link, "..")
    z.writestr("link/z.txt", "through the link")
    z.writestr("cafX.txt", "cp437")
# Python marks every non-ASCII name UTF-8; an old tool's CP437 name is patched in.
data = open(sys.argv[1], "rb").read().replace(b"cafX.txt", b"caf\x82.txt")
open(sys.argv[1], "wb").write(data)
)"),
        {archive, absolute});
    // The script's output carries Python's traceback if it fails.
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();

    // The return value is not checked. Only what lands on disk matters here.
    ZipExtractor::extractArchive(archive, target);

    // Backslashes become folders, and the CP437 name is decoded as "café.txt". Nothing appears for
    // "..", the absolute path or "link/z.txt".
    EXPECT_EQ(tree(sandbox),
        QStringList({QStringLiteral("target"), QStringLiteral("target/a"), QStringLiteral("target/a/b"),
                        QStringLiteral("target/a/b/c.txt"), QStringLiteral("target/café.txt"),
                        QStringLiteral("target/existing.txt"), QStringLiteral("target/link")})
            .join(QLatin1Char('\n'))
            .toStdString());
    // The "link" entry exists, but not as a symlink.
    EXPECT_FALSE(QFileInfo(QDir(target).filePath(QStringLiteral("link"))).isSymLink());
    QFile existing(QDir(target).filePath(QStringLiteral("existing.txt")));
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    // The archive's "existing.txt" did not replace the one already there.
    EXPECT_EQ(existing.readAll(), QByteArray("mine"));
    EXPECT_FALSE(QFileInfo::exists(QDir(testsupport::tempFolder()).filePath(QStringLiteral("x.txt"))));
    EXPECT_FALSE(QFileInfo::exists(QDir(testsupport::tempFolder()).filePath(QStringLiteral("y.txt"))));
}

TEST(ZipPeer, TheBrowserArchivesTheTickedFilesUnderTheNextFreeName)
{
    // Resets the shared application so alerts and windows from other tests do not interfere.
    platform::Application::shared().reset();
    // Marks the tutorial as shown so it does not open over the browser.
    Configuration::current().setTutorialShown(true);
    const QString home = testsupport::documentsFolder();
    // Both names are taken, so the browser's archive must be named "Archive 2.zip".
    makeFile(home, QStringLiteral("Archive.zip"), "x");
    makeFile(home, QStringLiteral("Archive 1.zip"), "x");
    makeFile(home, QStringLiteral("Trips/a.jpg"), QByteArray(3000, 'a'));
    makeFile(home, QStringLiteral("Trips/.a.jpg.thumbnail"), "t");
    makeFile(home, QStringLiteral("Trips/.empty"), "");
    QDir(home).mkpath(QStringLiteral("Trips/empty"));
    makeFile(home, QStringLiteral("other.txt"), "o");

    platform::Window window;
    DirectoryViewController* browser = showEditing(window, home);
    platform::TableView* table = browser->directoryTableView();
    // Row 0 is taken to be "Trips". Only that row is ticked.
    table->selectionModel()->select(
        table->model()->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows); // Trips
    browser->zipClicked();
    // waitFor polls until the browser's background archiving ends.
    ASSERT_TRUE(testsupport::waitFor([browser] { return !browser->isRunningFileOperation(); }));
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
    // Finishing the archive leaves edit mode.
    EXPECT_FALSE(browser->isEditing());

    const ProcessResult listing
        = python(kListEntries, {QDir(home).filePath(QStringLiteral("Archive 2.zip"))});
    ASSERT_EQ(listing.exitCode, 0) << listing.output.toStdString();
    // The only entry is "Trips/a.jpg". The hidden thumbnail, ".empty" and the empty folder are
    // left out.
    EXPECT_EQ(listing.output.section(QLatin1Char('|'), 0, 0), QStringLiteral("Trips/a.jpg"));
    EXPECT_EQ(listing.output.trimmed().count(QLatin1Char('\n')), 0);
    // Resets again so the next test does not find this window's state.
    platform::Application::shared().reset();
}

// Ticked by the mouse on the browser, a folder and loose files: the archive
// holds the files below the folder (not its hidden ones, no folder entries)
// and the loose ones, each with its contents and time, and nothing unticked.
TEST(ZipPeer, TheBrowsersArchiveHoldsTheTickedFoldersFilesWithContentsAndTimes)
{
    platform::Application::shared().reset();
    Configuration::current().setTutorialShown(true);
    const QString home = testsupport::documentsFolder();
    // An even second, so the archive's two-second time resolution gives back exactly the same
    // time.
    const QDateTime past = QDateTime::fromSecsSinceEpoch(1'300'000'000); // an even second
    struct Entry
    {
        QString name;
        QByteArray bytes;
    };
    const QList<Entry> archived = {{QStringLiteral("Trips/a.jpg"), QByteArray(3000, 'a')},
        {QStringLiteral("Trips/Days/Grüße.txt"), "hello"}, {QStringLiteral("Trips/Days/log.txt"), bigText()},
        {QStringLiteral("notes.txt"), QByteArray()}};
    for (const Entry& entry : archived) {
        QFile file(makeFile(home, entry.name, entry.bytes));
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(past, QFileDevice::FileModificationTime));
    }
    // Hidden files, a hidden folder, an empty folder and an unticked file, none of which may be
    // archived.
    makeFile(home, QStringLiteral("Trips/.a.jpg.thumbnail"), "t");
    makeFile(home, QStringLiteral("Trips/Days/.hidden/x.txt"), "x");
    QDir(home).mkpath(QStringLiteral("Trips/empty"));
    makeFile(home, QStringLiteral("other.txt"), "o");

    platform::Window window;
    // A sized window gives rows real rectangles for the mouse clicks below.
    window.resize(800, 600);
    DirectoryViewController* browser = showEditing(window, home);
    platform::TableView* table = browser->directoryTableView();
    QStringList rows;
    // Rows are found by name in the browser's own item order, rather than assuming an order.
    for (const File& item : browser->directoryItems())
        rows << item.localizedFilename();
    for (const QString& name : {QStringLiteral("Trips"), QStringLiteral("notes.txt")}) {
        const int row = int(rows.indexOf(name));
        ASSERT_GE(row, 0) << name.toStdString();
        // In edit mode, a click at the row's centre ticks it.
        QTest::mouseClick(
            table->viewport(), Qt::LeftButton, {}, table->visualRect(table->model()->index(row, 0)).center());
    }
    ASSERT_EQ(table->selectionModel()->selectedRows().size(), 2);
    QTest::mouseClick(browser->shareButton(), Qt::LeftButton);
    // The test relies on the share view's first button making the archive.
    QTest::mouseClick(static_cast<ShareView*>(browser->shareView())->buttons().at(0), Qt::LeftButton);
    // Leaving edit mode marks the end of the operation.
    ASSERT_TRUE(testsupport::waitFor([browser] { return !browser->isEditing(); }));
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
    QStringList rowsAfter;
    for (const File& item : browser->directoryItems())
        rowsAfter << item.localizedFilename();
    // No "Archive.zip" existed, so the archive takes the plain name.
    EXPECT_TRUE(rowsAfter.contains(QStringLiteral("Archive.zip")));

    // "name|size|crc|mtime" per entry, sorted by name.
    const ProcessResult listing = python(QStringLiteral(R"(
import sys, time, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    assert z.testzip() is None
    for i in sorted(z.infolist(), key=lambda i: i.filename):
        print("%s|%d|%d|%d" % (i.filename, len(z.read(i)), i.CRC, int(time.mktime(i.date_time + (0, 0, -1)))))
)"),
        {QDir(home).filePath(QStringLiteral("Archive.zip"))});
    ASSERT_EQ(listing.exitCode, 0) << listing.output.toStdString();
    QStringList expected;
    for (const Entry& entry : archived) {
        // Each expected line uses zlib's crc32 over the contents, seeded with 0, and the
        // whole-second time.
        expected << QStringLiteral("%1|%2|%3|%4")
                        .arg(entry.name)
                        .arg(entry.bytes.size())
                        .arg(crc32(0, reinterpret_cast<const Bytef*>(entry.bytes.constData()),
                            uInt(entry.bytes.size())))
                        .arg(past.toSecsSinceEpoch());
    }
    // Sorted to match Python's sort by name.
    expected.sort();
    EXPECT_EQ(listing.output.trimmed().split(QLatin1Char('\n')), expected);
    platform::Application::shared().reset();
}

// Entries that can't be made here are left out, the rest extracted, and the
// outcome names each left-out entry with its reason; an archive of nothing
// but such entries still says why nothing came out.
TEST(ZipPeer, EntriesLeftOutAreNamedWithTheirReasonAfterTheRestIsExtracted)
{
    const QString work = makeFolder(QStringLiteral("left out"));
    // 300 letters plus ".txt" make a 304-byte name, past the 255-byte limit the messages mention.
    const QString longName = QString(300, QLatin1Char('n')) + QStringLiteral(".txt");
    const QString mixed = QDir(work).filePath(QStringLiteral("mixed.zip"));
    const ProcessResult made = python(QStringLiteral(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("first.txt", "one")
    z.writestr(sys.argv[2], "too long")
    z.writestr("deep/" + sys.argv[2] + "/x.txt", "folder too long")
    z.writestr("taken/inner.txt", "under a file")
    z.writestr("last.txt", "two")
)"),
        {mixed, longName});
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
    // Info-ZIP encrypts every file it is given; one archive of only those.
    makeFile(work, QStringLiteral("plain/secret.txt"), "hidden");
    const QString encrypted = QDir(work).filePath(QStringLiteral("encrypted.zip"));
    QProcess zip;
    // Running inside "plain" stores the entry as just "secret.txt".
    zip.setWorkingDirectory(QDir(work).filePath(QStringLiteral("plain")));
    zip.start(QStringLiteral("zip"),
        {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-P"), QStringLiteral("pw"), encrypted,
            QStringLiteral("secret.txt")});
    ASSERT_TRUE(zip.waitForFinished(60000));
    ASSERT_EQ(zip.exitCode(), 0) << zip.readAllStandardError().toStdString();

    // Per archive: the files extraction makes, the omissions in archive order, and pieces of the
    // description.
    const struct
    {
        QString archive;
        QStringList files; // what the extraction makes
        QList<ZipExtractor::Omission> leftOut;
        QStringList told; // what the description says
    } cases[] = {
        {mixed, {QStringLiteral("first.txt"), QStringLiteral("last.txt"), QStringLiteral("taken")},
            {{longName, ZipExtractor::Omission::NameTooLong},
                {QStringLiteral("deep/") + longName + QStringLiteral("/x.txt"),
                    ZipExtractor::Omission::NameTooLong},
                {QStringLiteral("taken/inner.txt"), ZipExtractor::Omission::NameTaken}},
            {QStringLiteral("Names longer than 255 bytes cannot be made. Left out: “nnn"),
                QStringLiteral(
                    "A file has the name of the folder they belong in. Left out: “taken/inner.txt”.")}},
        {encrypted, {}, {{QStringLiteral("secret.txt"), ZipExtractor::Omission::Encrypted}},
            {QStringLiteral("Encrypted entries cannot be opened. Left out: “secret.txt”.")}},
    };
    for (const auto& c : cases) {
        const QString target
            = makeFolder(QStringLiteral("left out/target ") + QFileInfo(c.archive).baseName());
        // This file is made in every target, so "taken" appears even for the encrypted archive.
        makeFile(target, QStringLiteral("taken"), "a file, not a folder");
        platform::Error error;
        ZipExtractor::Outcome outcome;
        // Left-out entries do not fail the extraction. It still returns true.
        EXPECT_TRUE(ZipExtractor::extractArchive(c.archive, target, &error, &outcome))
            << error.description.toStdString();
        QStringList files = c.files;
        if (!files.contains(QStringLiteral("taken")))
            files << QStringLiteral("taken");
        files.sort();
        EXPECT_EQ(tree(target), files.join(QLatin1Char('\n')).toStdString()) << c.archive.toStdString();
        // The count leaves out the pre-existing "taken": the mixed archive gives 3 - 1 = 2, and
        // the encrypted one gives 0.
        EXPECT_EQ(outcome.extracted, c.files.size() - (c.files.contains(QStringLiteral("taken")) ? 1 : 0));
        ASSERT_EQ(outcome.leftOut.size(), c.leftOut.size()) << c.archive.toStdString();
        for (int i = 0; i < c.leftOut.size(); ++i) {
            EXPECT_EQ(outcome.leftOut[i].name, c.leftOut[i].name);
            EXPECT_EQ(outcome.leftOut[i].reason, c.leftOut[i].reason)
                << outcome.leftOut[i].name.toStdString();
        }
        // describeLeftOut builds one sentence per reason, listing the names that were left out for
        // it.
        const QString description = ZipExtractor::describeLeftOut(outcome.leftOut);
        for (const QString& told : c.told)
            EXPECT_TRUE(description.contains(told)) << description.toStdString();
    }
}

namespace {

// "name|size" pairs into a Python zipfile archive of zeros, deflated.
void makeZeros(const QString& archive, const QStringList& entries)
{
    const ProcessResult made = python(QStringLiteral(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for entry in sys.argv[2:]:
        name, size = entry.split("|")
        with z.open(name, "w", force_zip64=True) as f:
            for _ in range(int(size) >> 20):
                f.write(bytes(1 << 20))
)"),
        QStringList {archive} + entries);
    ASSERT_EQ(made.exitCode, 0) << made.output.toStdString();
}

} // namespace

// A zip bomb on a small disk: refused with the figures before anything is
// written, so the free space other programs save into stays.
TEST(ZipPeer, ABombIsRefusedWithTheFiguresBeforeAnythingIsWritten)
{
    // 64 MiB of room, far below what the archive declares.
    testsupport::SmallFileSystem disk(QStringLiteral("small disk"), 64 << 20);
    if (!disk.skipReason().isEmpty())
        GTEST_SKIP() << disk.skipReason().toStdString();
    const QString archive = QDir(testsupport::tempFolder()).filePath(QStringLiteral("bomb.zip"));
    // Two 256 MiB entries make the 512 MiB the error must mention, yet zeros deflate to under 2
    // MiB.
    makeZeros(archive, {QStringLiteral("a.bin|268435456"), QStringLiteral("b.bin|268435456")});
    ASSERT_LT(QFileInfo(archive).size(), 2 << 20);
    const qint64 freeBefore = disk.freeBytes();

    platform::Error error;
    std::atomic<qint64> lowest {freeBefore};
    std::atomic<bool> done {false};
    // The watcher samples free space every 500 µs, so even brief filling during the extraction
    // would be seen.
    std::thread watcher([&] {
        while (!done) {
            lowest = std::min<qint64>(lowest, disk.freeBytes());
            ::usleep(500);
        }
    });
    const bool extracted = ZipExtractor::extractArchive(archive, disk.path(), &error);
    // Set only after extraction returns, so the watcher covers the whole run before join.
    done = true;
    watcher.join();

    EXPECT_FALSE(extracted);
    EXPECT_TRUE(error.description.contains(QStringLiteral("512"))) << error.description.toStdString();
    EXPECT_TRUE(error.description.contains(QStringLiteral("free"))) << error.description.toStdString();
    // At most 1 MiB of free space may be used meanwhile.
    EXPECT_GE(lowest, freeBefore - (1 << 20)) << "the disk was filled meanwhile";
    // Refused before writing: the disk stays empty.
    EXPECT_EQ(tree(disk.path()), "");
}

// A write that fails (here at a file size limit, as on a full disk) ends the
// extraction: nothing after it is written, nothing cut is left.
TEST(ZipPeer, TheFirstFailedWriteEndsTheExtraction)
{
    const QString archive = QDir(testsupport::tempFolder()).filePath(QStringLiteral("large.zip"));
    makeZeros(archive,
        {QStringLiteral("big.bin|4194304"), QStringLiteral("bigger.bin|4194304"),
            QStringLiteral("small.bin|0")});
    const QString target = makeFolder(QStringLiteral("limited"));
    const QString errorFile = QDir(testsupport::tempFolder()).filePath(QStringLiteral("error.txt"));
    // Forking confines the file-size limit and ignored signal to the child.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Past 1 MiB a write fails with EFBIG instead of a signal.
        ::signal(SIGXFSZ, SIG_IGN);
        // A 1 MiB limit, so the first 4 MiB entry, big.bin, fails part way.
        const struct rlimit limit = {1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        platform::Error error;
        const bool extracted = ZipExtractor::extractArchive(archive, target, &error);
        // The child is a separate process, so it passes its error description to the parent
        // through a file.
        QFile out(errorFile);
        if (out.open(QIODevice::WriteOnly))
            out.write(error.description.toUtf8());
        out.close();
        ::_exit(extracted ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    // Exit status 1 means extractArchive returned false.
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const QString description = QString::fromUtf8(testfiles::readFile(errorFile));
    EXPECT_TRUE(description.contains(QStringLiteral("big.bin"))) << description.toStdString();
    // Not even the empty small.bin, which needs no data written, appears: the extraction ended at
    // the failure.
    EXPECT_EQ(tree(target), "");
}

// An entry whose data inflates past the size its headers declare is cut at
// that size and left out: the free space was checked against the declared
// sizes.
TEST(ZipPeer, AnEntryInflatingPastItsDeclaredSizeIsStopped)
{
    const QString archive = QDir(testsupport::tempFolder()).filePath(QStringLiteral("lying.zip"));
    // lie.bin holds 64 MiB of zeros, and after.bin follows it.
    makeZeros(archive, {QStringLiteral("lie.bin|67108864"), QStringLiteral("after.bin|1048576")});
    // lie.bin's declared size made 1 MiB: in the central header and in the
    // local header's zip64 field.
    const ProcessResult patched = python(QStringLiteral(R"(
import struct, sys
d = bytearray(open(sys.argv[1], "rb").read())
real, lie = 64 << 20, 1 << 20
c = d.index(b"PK\x01\x02")
assert struct.unpack_from("<I", d, c + 24)[0] == real
struct.pack_into("<I", d, c + 24, lie)
struct.pack_into("<Q", d, d.index(struct.pack("<Q", real)), lie)
open(sys.argv[1], "wb").write(d)
)"),
        {archive});
    ASSERT_EQ(patched.exitCode, 0) << patched.output.toStdString();

    const QString target = makeFolder(QStringLiteral("lying"));
    std::atomic<qint64> largest {0};
    std::atomic<bool> done {false};
    // Records the largest file ever seen in the target, hidden temporaries included, every 200 µs.
    std::thread watcher([&] {
        while (!done) {
            for (const QFileInfo& info :
                QDir(target).entryInfoList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot))
                largest = std::max<qint64>(largest, info.size());
            ::usleep(200);
        }
    });
    platform::Error error;
    const bool extracted = ZipExtractor::extractArchive(archive, target, &error);
    done = true;
    watcher.join();
    EXPECT_FALSE(extracted);
    EXPECT_TRUE(error.description.contains(QStringLiteral("lie.bin"))) << error.description.toStdString();
    // Writing never went past the declared 1 MiB.
    EXPECT_LE(largest, 1 << 20);
    // The cut entry is left out, not kept under its name.
    EXPECT_FALSE(QFile::exists(QDir(target).filePath(QStringLiteral("lie.bin"))));
}
