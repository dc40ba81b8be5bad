// Saves on a nearly full disk, made by the tools that drive the editors as a
// user does: a save that does not fit is refused whole, the old files stay
// byte for byte, and the user is told why. A recording the disk cannot take
// ends early with a file whose header tells what it really holds.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "support/SmallFileSystem.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace {

using testsupport::ProgramRun;
using testsupport::SmallFileSystem;

const QString kNoSpace = QStringLiteral("No space left on device");

ProgramRun runTool(const QString& program, const QStringList& arguments)
{
    return testsupport::runProgram(program, arguments, 120000);
}

// The names in the folder, hidden ones too: a refused save leaves no
// temporary file behind.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray noteLines(int count)
{
    QByteArray text;
    for (int i = 0; i < count; ++i)
        text += "line " + QByteArray::number(i) + " of the notes that must survive\n";
    return text;
}

TEST(FullDiskSaveTest, ATextSaveThatDoesNotFitKeepsTheOldFileAndSaysWhy)
{
    SmallFileSystem disk(QStringLiteral("small"), 8 << 20);
    if (!disk.skipReason().isEmpty())
        GTEST_SKIP() << disk.skipReason().toStdString();
    const QByteArray old = noteLines(40000); // about 2 MB
    const QString notes = testfiles::makeFile(disk.path(), QStringLiteral("notes.txt"), old);
    ASSERT_TRUE(disk.leaveFree(200 << 10));
    const QStringList before = filesIn(disk.path());

    const ProgramRun edit = runTool(QStringLiteral(EDIT_TEXT),
        {notes, QStringLiteral("select=0,0"), QStringLiteral("type=Edited "), QStringLiteral("save")});
    EXPECT_EQ(edit.exitCode, 1) << edit.output.toStdString();
    EXPECT_EQ(edit.output.trimmed(), QStringLiteral("alert An error has occurred."));
    EXPECT_TRUE(edit.errors.contains(QStringLiteral("notes.txt”")) && edit.errors.contains(kNoSpace))
        << edit.errors.toStdString();
    EXPECT_TRUE(testfiles::readFile(notes) == old) << QFileInfo(notes).size();
    EXPECT_EQ(filesIn(disk.path()), before);
}

TEST(FullDiskSaveTest, APaintingThatDoesNotFitKeepsTheOldPicture)
{
    SmallFileSystem disk(QStringLiteral("small"), 4 << 20);
    if (!disk.skipReason().isEmpty())
        GTEST_SKIP() << disk.skipReason().toStdString();
    const QString painting = disk.filePath(QStringLiteral("Painting.png"));
    const ProgramRun first = runTool(QStringLiteral(PAINT_STROKES),
        {QStringLiteral("--size=600x600"), painting, QStringLiteral("stroke=10,10;590,590")});
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    const QByteArray old = testfiles::readFile(painting);
    ASSERT_TRUE(disk.leaveFree(4096));

    // Many colours in many strokes: a picture far larger than the room left.
    QStringList commands = {QStringLiteral("--size=600x600"), painting};
    for (int i = 0; i < 60; ++i) {
        commands << QStringLiteral("color=%1").arg(i % 8)
                 << QStringLiteral("stroke=%1,0;%2,599;0,%3").arg(i * 10).arg(599 - i * 7).arg(i * 9);
    }
    const ProgramRun second = runTool(QStringLiteral(PAINT_STROKES), commands);
    EXPECT_EQ(second.exitCode, 1) << second.output.toStdString();
    EXPECT_TRUE(second.errors.contains(kNoSpace)) << second.errors.toStdString();
    EXPECT_TRUE(testfiles::readFile(painting) == old);
}

TEST(FullDiskSaveTest, ASheetIsNotReplacedUnlessItsSidecarFitsToo)
{
    SmallFileSystem disk(QStringLiteral("small"), 16 << 20);
    if (!disk.skipReason().isEmpty())
        GTEST_SKIP() << disk.skipReason().toStdString();
    QByteArray csv;
    for (int row = 0; row < 3000; ++row)
        csv += QByteArray::number(row) + ",b,c,d,e\n";
    const QString sheet = testfiles::makeFile(disk.path(), QStringLiteral("big.csv"), csv);
    const QString sidecar = disk.filePath(QStringLiteral(".big.csv.metadata"));
    // The first save writes the sidecar while there is room.
    const ProgramRun first = runTool(QStringLiteral(SHEET_GRID),
        {sheet, QStringLiteral("--do"), QStringLiteral("click A1;type 0;return"), QStringLiteral("--save")});
    ASSERT_EQ(first.exitCode, 0) << first.errors.toStdString();
    ASSERT_TRUE(testfiles::readFile(sheet) == csv);
    const QByteArray oldSidecar = testfiles::readFile(sidecar);
    ASSERT_GT(oldSidecar.size(), 4 * csv.size());

    // Room for the sheet's file, not for its sidecar.
    ASSERT_TRUE(disk.leaveFree(csv.size() + (64 << 10)));
    const QStringList before = filesIn(disk.path());
    const ProgramRun save = runTool(QStringLiteral(SHEET_GRID),
        {sheet, QStringLiteral("--do"), QStringLiteral("click A1;type changed;return"),
            QStringLiteral("--save")});
    EXPECT_EQ(save.exitCode, 1) << save.output.toStdString();
    EXPECT_TRUE(save.output.startsWith(QStringLiteral("alert "))) << save.output.toStdString();
    EXPECT_TRUE(save.errors.contains(kNoSpace)) << save.errors.toStdString();
    EXPECT_TRUE(testfiles::readFile(sheet) == csv);
    EXPECT_TRUE(testfiles::readFile(sidecar) == oldSidecar);
    EXPECT_EQ(filesIn(disk.path()), before);
}

TEST(FullDiskSaveTest, ARecordingTheDiskCannotTakeEndsWithAWholeFile)
{
    SmallFileSystem disk(QStringLiteral("small"), 2 << 20);
    if (!disk.skipReason().isEmpty())
        GTEST_SKIP() << disk.skipReason().toStdString();
    ASSERT_TRUE(disk.leaveFree(100 << 10));
    const QString memo = disk.filePath(QStringLiteral("Memo.wav"));
    const ProgramRun record = runTool(QStringLiteral(RECORD_SOUND),
        {QStringLiteral("--rate=44100"), QStringLiteral("--seconds=3"), QStringLiteral("--input=sine:440"),
            memo});
    EXPECT_EQ(record.exitCode, 1) << record.output.toStdString();
    EXPECT_TRUE(record.errors.contains(kNoSpace)) << record.errors.toStdString();

    // An outside reader finds a header that agrees with the file's length.
    const QString info = QStandardPaths::findExecutable(QStringLiteral("sndfile-info"));
    ASSERT_FALSE(info.isEmpty()) << "sndfile-info (sndfile-programs) is not installed";
    const ProgramRun read = runTool(info, {memo});
    ASSERT_EQ(read.exitCode, 0) << read.errors.toStdString();
    EXPECT_FALSE(read.output.contains(QStringLiteral("should be"))) << read.output.toStdString();
    const QStringList recorded = record.output.trimmed().split(QLatin1Char(' '));
    ASSERT_EQ(recorded.size(), 4) << record.output.toStdString();
    const qint64 frames = recorded[2].toLongLong();
    EXPECT_GT(frames, 0);
    EXPECT_EQ(QFileInfo(memo).size(), 44 + 2 * frames);
}

} // namespace
