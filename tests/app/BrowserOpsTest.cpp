// The browser's operations driven by the browser_ops tool, as a user runs
// them: a delete answered with the Return key, copies of names at the file
// system's limit, copies and moves onto a full disk, and a move whose copy
// cannot be flushed.
#include <csignal>

#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>

#include <gtest/gtest.h>

#include "core/Directory.h"
#include "core/ZipArchiver.h"
#include "foundation/HiddenTemporary.h"
#include "support/SmallFileSystem.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace {

testsupport::ProgramRun browserOps(const QStringList& arguments)
{
    return testsupport::runProgram(QStringLiteral(BROWSER_OPS), arguments, 120000);
}

QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The ALERT lines the tool printed.
QStringList alerts(const testsupport::ProgramRun& run)
{
    QStringList lines;
    for (const QString& line : run.output.split(QLatin1Char('\n'))) {
        if (line.startsWith(QLatin1String("ALERT ")))
            lines.append(line.mid(6));
    }
    return lines;
}

TEST(BrowserOps, ReturnNeverConfirmsADelete)
{
    const QString folder = testfiles::makeFolder(QStringLiteral("ops"));
    testfiles::makeFile(folder, QStringLiteral("a.txt"), "keep me");
    testfiles::makeFile(folder, QStringLiteral("b.txt"), "and me");

    const testsupport::ProgramRun run
        = browserOps({folder, QStringLiteral("delete"), QStringLiteral("--return"), QStringLiteral("--all")});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    EXPECT_EQ(alerts(run),
        QStringList {QStringLiteral(
            "Delete 2 item(s)|Are you sure you want to permanently delete the 2 selected item(s)?")});
    EXPECT_EQ(namesIn(folder), (QStringList {QStringLiteral("a.txt"), QStringLiteral("b.txt")}));

    // "Yes", chosen as such, still deletes.
    const testsupport::ProgramRun yes
        = browserOps({folder, QStringLiteral("delete"), QStringLiteral("a.txt")});
    ASSERT_EQ(yes.exitCode, 0) << yes.errors.toStdString();
    EXPECT_EQ(namesIn(folder), QStringList {QStringLiteral("b.txt")});
}

TEST(BrowserOps, CopiesOfNamesAtTheLimitAreShortenedToFit)
{
    const QString folder = testfiles::makeFolder(QStringLiteral("long"));
    // 255 bytes each: plain letters, and two-byte letters where a cut could
    // fall between a letter's bytes.
    const QString plain = QString(251, QLatin1Char('a')) + QStringLiteral(".txt");
    const QString accented = QStringLiteral("b") + QString(125, QChar(0xE9)) + QStringLiteral(".txt");
    for (const QString& name : {plain, accented}) {
        ASSERT_EQ(QFile::encodeName(name).size(), Directory::kMaxNameBytes);
        testfiles::makeFile(folder, name, "x");
    }

    for (int round = 0; round < 2; ++round) {
        const testsupport::ProgramRun run = browserOps({folder, QStringLiteral("copy"), plain, accented});
        ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
        EXPECT_TRUE(alerts(run).isEmpty()) << run.output.toStdString();
    }
    const QStringList names = namesIn(folder);
    ASSERT_EQ(names.size(), 6) << names.join(QLatin1Char('\n')).toStdString();
    for (const QString& name : names) {
        EXPECT_LE(QFile::encodeName(name).size(), Directory::kMaxNameBytes) << name.toStdString();
        EXPECT_TRUE(name.endsWith(QLatin1String(".txt"))) << name.toStdString();
        EXPECT_EQ(testfiles::readFile(QDir(folder).filePath(name)), "x");
    }
    EXPECT_EQ(names.filter(QStringLiteral(" 1.txt")).size(), 2);
    EXPECT_EQ(names.filter(QStringLiteral(" 2.txt")).size(), 2);
}

// A small file system of its own, full after a few files: a tmpfs mounted
// for the test, which needs root; unmounted at the end.
class FullDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (::geteuid() != 0)
            GTEST_SKIP() << "mounting a small file system needs root";
        m_mount = testfiles::makeFolder(QStringLiteral("documents/small"));
        if (::mount("tmpfs", QFile::encodeName(m_mount).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m")
            != 0) {
            m_mount.clear();
            GTEST_SKIP() << "no tmpfs can be mounted here";
        }
    }
    void TearDown() override
    {
        if (!m_mount.isEmpty())
            ::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH);
    }

    QString m_mount;
};

TEST_F(FullDisk, CopyAndMoveTellWhatFailedAndWhy)
{
    const QByteArray body(300 * 1024, 'x');
    QStringList names;
    for (const char* name : {"a.bin", "b.bin", "c.bin"}) {
        testfiles::makeFile(m_mount, QString::fromLatin1(name), body);
        names.append(QString::fromLatin1(name));
    }
    // No copy fits beside the originals.
    const testsupport::ProgramRun copy = browserOps(QStringList {m_mount, QStringLiteral("copy")} + names);
    ASSERT_EQ(copy.exitCode, 0) << copy.errors.toStdString();
    ASSERT_EQ(alerts(copy).size(), 1) << copy.output.toStdString();
    const QString copyAlert = alerts(copy).first();
    EXPECT_TRUE(copyAlert.contains(QStringLiteral("could not be copied"))) << copyAlert.toStdString();
    EXPECT_TRUE(copyAlert.contains(QStringLiteral("there isn’t enough space"))) << copyAlert.toStdString();
    // No partial copy is left behind.
    for (const QString& name : namesIn(m_mount))
        EXPECT_EQ(QFileInfo(QDir(m_mount).filePath(name)).size(), body.size()) << name.toStdString();

    // A move from another file system onto the full one, which the move
    // panel offers as a folder of the documents, says why it stopped.
    const QString from = testfiles::makeFolder(QStringLiteral("documents"));
    testfiles::makeFile(from, QStringLiteral("d.bin"), body);
    const testsupport::ProgramRun move
        = browserOps({from, QStringLiteral("move"), m_mount, QStringLiteral("d.bin")});
    ASSERT_EQ(move.exitCode, 0) << move.errors.toStdString();
    ASSERT_EQ(alerts(move).size(), 1) << move.output.toStdString();
    const QString moveAlert = alerts(move).first();
    EXPECT_FALSE(moveAlert.contains(QStringLiteral("already exist"))) << moveAlert.toStdString();
    // Across file systems a move is a copy, then a delete; it is told as the
    // move it is.
    EXPECT_TRUE(moveAlert.startsWith(QStringLiteral("“d.bin” couldn’t be moved"))) << moveAlert.toStdString();
    EXPECT_TRUE(moveAlert.contains(QStringLiteral("because there isn’t enough space")))
        << moveAlert.toStdString();
    EXPECT_EQ(testfiles::readFile(QDir(from).filePath(QStringLiteral("d.bin"))), body);
    EXPECT_FALSE(QFile::exists(QDir(m_mount).filePath(QStringLiteral("d.bin"))));
}

// Operations killed while under way: whatever carries a name the user sees
// is whole; the parts written so far have hidden names.
class KilledOperation : public ::testing::Test
{
protected:
    // Every name in the folder, hidden ones too, with their sizes summed
    // over everything below them.
    static QMap<QString, qint64> entries(const QString& folder)
    {
        QMap<QString, qint64> sizes;
        const QFileInfoList infos = QDir(folder).entryInfoList(
            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QFileInfo& info : infos) {
            qint64 size = info.isDir() ? 0 : info.size();
            if (info.isDir()) {
                for (const QFileInfo& inside :
                    QDir(info.filePath()).entryInfoList(QDir::Files | QDir::Hidden))
                    size += inside.size();
            }
            sizes.insert(info.fileName(), size);
        }
        return sizes;
    }

    // Starts browser_ops and kills it (SIGKILL) as soon as `watched` holds
    // a new entry that is not whole yet (smaller than `wholeSize`). False
    // when the operation ended before it could be caught under way.
    static bool killUnderWay(const QStringList& arguments, const QString& watched, qint64 wholeSize)
    {
        const QMap<QString, qint64> before = entries(watched);
        QProcess tool;
        tool.start(QStringLiteral(BROWSER_OPS), arguments);
        if (!tool.waitForStarted())
            return false;
        for (;;) {
            // Polls the child's end: with no event loop turning, state() alone
            // never learns of it.
            if (tool.waitForFinished(0) || tool.state() == QProcess::NotRunning)
                return false;
            const QMap<QString, qint64> now = entries(watched);
            for (auto it = now.cbegin(); it != now.cend(); ++it) {
                if (!before.contains(it.key()) && it.value() > 0 && it.value() < wholeSize) {
                    ::kill(pid_t(tool.processId()), SIGKILL);
                    tool.waitForFinished();
                    return true;
                }
            }
            QThread::usleep(200);
        }
    }

    static QByteArray noise(qsizetype size)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator generator(45);
        generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
        return bytes;
    }

    // The visible names the operation added to `folder`.
    static QStringList added(const QString& folder, const QStringList& before)
    {
        QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        for (const QString& name : before)
            names.removeAll(name);
        return names;
    }
};

TEST_F(KilledOperation, ACopyOrZipCutShortLeavesNoCutFileUnderAUsersName)
{
    const QString folder = testfiles::makeFolder(QStringLiteral("documents/killed"));
    const QByteArray movie = noise(96 << 20);
    testfiles::makeFile(folder, QStringLiteral("movie.mp4"), movie);
    const QByteArray part(1 << 20, 'p');
    for (int i = 0; i < 100; ++i)
        testfiles::makeFile(folder, QStringLiteral("Parts/%1.bin").arg(i), part);
    const QStringList before {QStringLiteral("movie.mp4"), QStringLiteral("Parts")};

    struct Case
    {
        const char* operation;
        QString name;
        qint64 wholeSize;
    };
    const Case cases[] = {
        {"copy", QStringLiteral("movie.mp4"), movie.size()},
        {"copy", QStringLiteral("Parts"), 100 * part.size()},
        {"zip", QStringLiteral("movie.mp4"), movie.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.operation) + " " + c.name.toStdString());
        bool caught = false;
        for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
            caught = killUnderWay({folder, QString::fromLatin1(c.operation), c.name}, folder, c.wholeSize);
            // What the user sees is either nothing new or a whole copy.
            for (const QString& name : added(folder, before)) {
                const QString path = QDir(folder).filePath(name);
                if (name.endsWith(QLatin1String(".zip"))) {
                    const testsupport::ProgramRun test
                        = testsupport::runProgram(QStringLiteral("unzip"), {QStringLiteral("-tq"), path});
                    EXPECT_EQ(test.exitCode, 0) << name.toStdString() << test.output.toStdString();
                } else if (c.name == QLatin1String("Parts")) {
                    EXPECT_EQ(QDir(path).entryList(QDir::Files).size(), 100) << name.toStdString();
                } else {
                    EXPECT_EQ(testfiles::readFile(path), movie) << name.toStdString();
                }
                QFileInfo(path).isDir() ? QDir(path).removeRecursively() : QFile::remove(path);
            }
        }
        EXPECT_TRUE(caught) << "the operation always ended before it could be killed";
    }

    // The killed runs' parts are hidden, and the next start that shows the
    // folder removes them (its copy runs after that on the same queue).
    const auto temporaries = [&folder] {
        QStringList found;
        for (const QString& name :
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot)) {
            if (platform::HiddenTemporary::parse(name))
                found.append(name);
        }
        return found;
    };
    EXPECT_FALSE(temporaries().isEmpty());
    const testsupport::ProgramRun again
        = browserOps({folder, QStringLiteral("copy"), QStringLiteral("Parts")});
    ASSERT_EQ(again.exitCode, 0) << again.errors.toStdString();
    EXPECT_TRUE(temporaries().isEmpty()) << temporaries().join(QLatin1Char(' ')).toStdString();
    const QStringList copies = added(folder, before);
    ASSERT_EQ(copies.size(), 1) << copies.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(QDir(folder + QLatin1Char('/') + copies.first()).entryList(QDir::Files).size(), 100);
}

// A move onto another file system killed half-way: no folder of a part of
// the files under its name, and the move done again succeeds.
TEST_F(KilledOperation, AMoveAcrossFileSystemsCutShortCanBeDoneAgain)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "mounting another file system needs root";
    // The move panel offers the documents' folders: the other file system
    // is mounted on one of them.
    const QString from = testfiles::makeFolder(QStringLiteral("documents"));
    const QString mount = testfiles::makeFolder(QStringLiteral("documents/other"));
    if (::mount("tmpfs", QFile::encodeName(mount).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=256m")
        != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here";
    const QByteArray part(1 << 20, 'm');
    // A loaded machine can finish the move before it is caught: then the
    // album is put back and the move tried again.
    bool caught = false;
    for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
        QDir(mount + QStringLiteral("/Album")).removeRecursively();
        for (int i = 0; i < 100; ++i)
            testfiles::makeFile(from, QStringLiteral("Album/%1.bin").arg(i), part);
        caught = killUnderWay(
            {from, QStringLiteral("move"), mount, QStringLiteral("Album")}, mount, 100 * part.size());
    }
    const QStringList visible = QDir(mount).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    if (visible.contains(QStringLiteral("Album")))
        EXPECT_EQ(QDir(mount + QStringLiteral("/Album")).entryList(QDir::Files).size(), 100);
    else
        EXPECT_EQ(QDir(from + QStringLiteral("/Album")).entryList(QDir::Files).size(), 100);

    if (!visible.contains(QStringLiteral("Album"))) {
        const testsupport::ProgramRun again
            = browserOps({from, QStringLiteral("move"), mount, QStringLiteral("Album")});
        EXPECT_EQ(again.exitCode, 0) << again.errors.toStdString();
        EXPECT_TRUE(alerts(again).isEmpty()) << again.output.toStdString();
        EXPECT_EQ(QDir(mount + QStringLiteral("/Album")).entryList(QDir::Files).size(), 100);
    }
    ::umount2(QFile::encodeName(mount).constData(), MNT_DETACH);
    EXPECT_TRUE(caught) << "the move always ended before it could be killed";
}

} // namespace

// A move onto another file system whose copy cannot be flushed to the disk:
// the source is never removed before its copy is there for good, so a sync
// that fails leaves the source whole and takes the copy back.
TEST(BrowserOps, AMoveAcrossFileSystemsRemovesNothingBeforeItsCopyIsOnTheDisk)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    const QString from = testfiles::makeFolder(QStringLiteral("documents"));
    testsupport::SmallFileSystem other(QStringLiteral("documents/other"), 64 << 20);
    if (!other.skipReason().isEmpty())
        GTEST_SKIP() << other.skipReason().toStdString();
    for (const QString& item : {QStringLiteral("Notes.txt"), QStringLiteral("Album")}) {
        const bool folder = item == QLatin1String("Album");
        if (folder) {
            for (int i = 0; i < 20; ++i)
                testfiles::makeFile(from, QStringLiteral("Album/sub/%1.bin").arg(i), QByteArray(4096, 'a'));
        } else {
            testfiles::makeFile(from, item, "notes that must not be lost\n");
        }
        const std::string before = testfiles::tree(from + QLatin1Char('/') + item);
        const testsupport::ProgramRun move = testsupport::runProgram(strace,
            {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                QStringLiteral("-e"), QStringLiteral("trace=fsync,fdatasync,syncfs"), QStringLiteral("-e"),
                QStringLiteral("inject=fsync,fdatasync,syncfs:error=EIO"), QStringLiteral("--"),
                QStringLiteral(BROWSER_OPS), from, QStringLiteral("move"), other.path(), item},
            120000);
        if (move.errors.contains(QStringLiteral("ptrace")))
            GTEST_SKIP() << "strace may not trace here";
        EXPECT_EQ(move.exitCode, 0) << move.errors.toStdString();
        EXPECT_EQ(alerts(move).size(), 1) << item.toStdString() << move.output.toStdString();
        EXPECT_EQ(testfiles::tree(from + QLatin1Char('/') + item), before) << item.toStdString();
        EXPECT_FALSE(QFileInfo::exists(other.filePath(item))) << item.toStdString();

        // Without the fault the move is done, the copy whole.
        const testsupport::ProgramRun again = browserOps({from, QStringLiteral("move"), other.path(), item});
        EXPECT_EQ(again.exitCode, 0) << again.errors.toStdString();
        EXPECT_TRUE(alerts(again).isEmpty()) << again.output.toStdString();
        EXPECT_FALSE(QFileInfo::exists(from + QLatin1Char('/') + item)) << item.toStdString();
        EXPECT_EQ(testfiles::tree(other.filePath(item)), before) << item.toStdString();
    }
}

namespace {

// browser_ops run under strace with `calls` failing or killing as `injection` says.
testsupport::ProgramRun browserOpsInjected(
    const QString& calls, const QString& injection, const QStringList& arguments)
{
    return testsupport::runProgram(QStandardPaths::findExecutable(QStringLiteral("strace")),
        QStringList {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
            QStringLiteral("/dev/null"), QStringLiteral("-e"), QStringLiteral("trace=%1").arg(calls),
            QStringLiteral("-e"), QStringLiteral("inject=%1:%2").arg(calls, injection), QStringLiteral("--"),
            QStringLiteral(BROWSER_OPS)}
            + arguments,
        120000);
}

// Every name at and below `folder`, hidden ones too.
QStringList treeNames(const QString& folder)
{
    QStringList names;
    QDirIterator it(
        folder, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << QDir(folder).relativeFilePath(it.next());
    names.sort();
    return names;
}

} // namespace

// A delete whose removal fails, of the document or of a companion that holds
// a copy of it, says so; a delete killed after the document went leaves
// companions that the next showing of the folder removes.
TEST(BrowserOps, ADeleteThatLeavesSomethingSaysSoAndItsLeftoversAreSwept)
{
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        GTEST_SKIP() << "strace is not installed";
    struct Document
    {
        const char* name;
        const char* companion;
    };
    const Document documents[] = {{"Budget.csv", ".Budget.csv.metadata"}, {"Letter.rtf", ".Letter.txt"}};
    for (const Document& d : documents) {
        const QString name = QString::fromLatin1(d.name);
        const QString companion = QString::fromLatin1(d.companion);
        for (const int when : {1, 2}) {
            const QString folder = testfiles::makeFolder(QStringLiteral("delete %1 %2").arg(name).arg(when));
            testfiles::makeFile(folder, name, "contents");
            testfiles::makeFile(folder, companion, "a copy of the contents");
            const testsupport::ProgramRun run = browserOpsInjected(QStringLiteral("unlinkat"),
                QStringLiteral("error=EIO:when=%1").arg(when), {folder, QStringLiteral("delete"), name});
            if (run.errors.contains(QStringLiteral("ptrace")))
                GTEST_SKIP() << "strace may not trace here";
            ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
            const QStringList told = alerts(run);
            ASSERT_EQ(told.size(), 2) << d.name << " #" << when << run.output.toStdString();
            EXPECT_TRUE(told.last().contains(QStringLiteral("could not be deleted"))
                && told.last().contains(QStringLiteral("Input/output error")))
                << told.last().toStdString();
        }

        // Killed between the document's removal and its companion's.
        const QString folder = testfiles::makeFolder(QStringLiteral("killed delete %1").arg(name));
        testfiles::makeFile(folder, name, "contents");
        testfiles::makeFile(folder, companion, "a copy of the contents");
        testfiles::makeFile(folder, QStringLiteral("Other.txt"), "other");
        const testsupport::ProgramRun killed = browserOpsInjected(QStringLiteral("unlinkat"),
            QStringLiteral("signal=KILL:when=2"), {folder, QStringLiteral("delete"), name});
        ASSERT_NE(killed.exitCode, 0) << d.name;
        ASSERT_FALSE(QFileInfo::exists(folder + QLatin1Char('/') + name)) << d.name;
        ASSERT_TRUE(QFileInfo::exists(folder + QLatin1Char('/') + companion)) << d.name;
        // The folder shown again (a copy run in it): the companions go.
        const testsupport::ProgramRun again
            = browserOps({folder, QStringLiteral("copy"), QStringLiteral("Other.txt")});
        ASSERT_EQ(again.exitCode, 0) << again.errors.toStdString();
        for (const QString& left : namesIn(folder))
            EXPECT_TRUE(left.contains(QLatin1String("Other"))) << d.name << ": " << left.toStdString();
    }
}

// Unzipping, with the disk failing under it: an entry that can't be given
// its name is listed as left out with the reason; a flush of what was
// written that fails is told; and a kill leaves no part of a file anywhere
// once the folder is shown again (temporaries in a subfolder used to stay).
TEST(BrowserOps, AnUnzipTellsWhatTheDiskRefusedAndLeavesNoPartAfterAKill)
{
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        GTEST_SKIP() << "strace is not installed";
    const QString source = testfiles::makeFolder(QStringLiteral("zip source"));
    const QStringList entries {testfiles::makeFile(source, QStringLiteral("sub/first.txt"), "first"),
        testfiles::makeFile(source, QStringLiteral("second.txt"), "second")};
    struct Case
    {
        const char* calls;
        const char* injection;
        const char* told; // in the alert; empty: killed
    };
    const Case cases[] = {
        {"renameat2", "error=EIO:when=1", "Input/output error). Left out: “sub/first.txt”"},
        {"syncfs", "error=EIO", "couldn’t be written to the disk: Input/output error"},
        {"renameat2", "signal=KILL:when=1", ""},
    };
    for (const Case& c : cases) {
        const QString where = QStringLiteral("%1 %2").arg(QLatin1String(c.calls), QLatin1String(c.injection));
        const QString folder = testfiles::makeFolder(QStringLiteral("unzip ") + where);
        ASSERT_TRUE(ZipArchiver::createArchive(folder + QStringLiteral("/Archive.zip"), source, entries));
        const testsupport::ProgramRun run
            = browserOpsInjected(QString::fromLatin1(c.calls), QString::fromLatin1(c.injection),
                {folder, QStringLiteral("unzip"), QStringLiteral("Archive.zip")});
        if (run.errors.contains(QStringLiteral("ptrace")))
            GTEST_SKIP() << "strace may not trace here";
        if (*c.told) {
            ASSERT_EQ(run.exitCode, 0) << where.toStdString() << run.errors.toStdString();
            const QStringList told = alerts(run);
            ASSERT_EQ(told.size(), 1) << where.toStdString() << run.output.toStdString();
            EXPECT_TRUE(told.first().contains(QString::fromUtf8(c.told))) << told.first().toStdString();
            continue;
        }
        ASSERT_NE(run.exitCode, 0) << where.toStdString();
        const testsupport::ProgramRun again
            = browserOps({folder, QStringLiteral("copy"), QStringLiteral("Archive.zip")});
        ASSERT_EQ(again.exitCode, 0) << again.errors.toStdString();
        for (const QString& name : treeNames(folder))
            EXPECT_FALSE(platform::HiddenTemporary::parse(QFileInfo(name).fileName())) << name.toStdString();
    }
}
