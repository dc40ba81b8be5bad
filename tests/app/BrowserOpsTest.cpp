// The browser's operations driven by the browser_ops tool, as a user runs
// them: a delete answered with the Return key, copies of names at the file
// system's limit, and copies and moves onto a full disk.
#include <sys/mount.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include "core/Directory.h"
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

} // namespace
