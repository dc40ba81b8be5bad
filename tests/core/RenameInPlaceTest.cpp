#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <gtest/gtest.h>

#include "core_ui/RenameInPlace.h"
#include "foundation/HiddenTemporary.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

namespace {

using testfiles::readFile;
using testfiles::writeFile;

TEST(RenameInPlaceTest, NewFilenameTable)
{
    struct Case
    {
        const char* oldName;
        const char* typed;
        std::optional<QString> result;
    };
    const Case cases[] = {
        {"Notes.txt", "Report", QStringLiteral("Report.txt")},
        {"Notes.txt", "Report.rtf", QStringLiteral("Report.rtf")}, // a typed extension stays
        {"Folder", "Trips", QStringLiteral("Trips")},
        {"Notes.txt", "", std::nullopt},
        {"Notes.txt", ".hidden", std::nullopt}, // even once ".txt" is added
        {"Notes.txt", "../Notes", std::nullopt},
        {"Notes.txt", "a/b.txt", std::nullopt},
        // A dot that makes no kind of document is part of the name.
        {"New Document 1.rtf", "Minutes 12.03", QStringLiteral("Minutes 12.03.rtf")},
        {"Notes.RTF", "Report.rtf", QStringLiteral("Report.rtf")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(
            RenameInPlace::newFilename(QString::fromUtf8(c.oldName), QString::fromUtf8(c.typed)), c.result)
            << c.oldName << " <- " << c.typed;
    }
}

TEST(RenameInPlaceTest, RenamesCarryCompanionsAndNeverReplace)
{
    const QString dir = testsupport::documentsFolder();
    writeFile(dir + "/Budget.csv", "1,2");
    writeFile(dir + "/.Budget.csv.metadata", "<Tabulon/>");
    writeFile(dir + "/Photo.png", "png");
    writeFile(dir + "/.Photo.png.thumbnail", "thumb");
    writeFile(dir + "/Notes.rta", "rich");
    writeFile(dir + "/.Notes.txt", "plain");
    writeFile(dir + "/Taken.txt", "keep me");
    writeFile(dir + "/Other.txt", "other");

    EXPECT_TRUE(RenameInPlace::rename(dir, "Budget.csv", "Plan.csv"));
    EXPECT_EQ(readFile(dir + "/.Plan.csv.metadata"), "<Tabulon/>");
    EXPECT_FALSE(QFile::exists(dir + "/.Budget.csv.metadata"));

    EXPECT_TRUE(RenameInPlace::rename(dir, "Photo.png", "Beach.png"));
    EXPECT_EQ(readFile(dir + "/.Beach.png.thumbnail"), "thumb");

    EXPECT_TRUE(RenameInPlace::rename(dir, "Notes.rta", "Letter.rta"));
    EXPECT_EQ(readFile(dir + "/.Letter.txt"), "plain");
    EXPECT_TRUE(RenameInPlace::rename(dir, "Letter.rta", "Letter.RTF"));
    EXPECT_EQ(readFile(dir + "/.Letter.txt"), "plain");
    EXPECT_TRUE(RenameInPlace::rename(dir, "Letter.RTF", "Memo.RTF"));
    EXPECT_EQ(readFile(dir + "/.Memo.txt"), "plain");

    // A companion of a kind the new name has none of goes: it would outlive
    // its document, and a later document of its old name would take it.
    EXPECT_TRUE(RenameInPlace::rename(dir, "Memo.RTF", "Memo.md"));
    EXPECT_FALSE(QFile::exists(dir + "/.Memo.txt"));
    EXPECT_TRUE(RenameInPlace::rename(dir, "Plan.csv", "Plan.CSV"));
    EXPECT_EQ(readFile(dir + "/.Plan.CSV.metadata"), "<Tabulon/>");
    EXPECT_TRUE(RenameInPlace::rename(dir, "Plan.CSV", "Plan.txt"));
    EXPECT_FALSE(QFile::exists(dir + "/.Plan.CSV.metadata"));

    // Onto an existing name: nothing changes.
    platform::Error error;
    EXPECT_FALSE(RenameInPlace::rename(dir, "Other.txt", "Taken.txt", &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(readFile(dir + "/Taken.txt"), "keep me");
    EXPECT_EQ(readFile(dir + "/Other.txt"), "other");
}

// A name the formatting of a sheet cannot follow (".<name>.metadata" over
// 255 bytes): the rename is refused with the reason before anything moves.
// A thumbnail, made anew from its document, does not stop a rename.
TEST(RenameInPlaceTest, ARenameWhoseFormattingCannotBeNamedIsRefusedBeforeAnythingMoves)
{
    const QString dir = testfiles::makeFolder(QStringLiteral("long rename"));
    writeFile(dir + "/Budget.csv", "1,2");
    writeFile(dir + "/.Budget.csv.metadata", "<Tabulon/>");
    writeFile(dir + "/Photo.png", "png");
    writeFile(dir + "/.Photo.png.thumbnail", "thumb");
    const QStringList before = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);

    const QString longSheet = QString(250, QLatin1Char('b')) + QStringLiteral(".csv");
    platform::Error error;
    EXPECT_FALSE(RenameInPlace::rename(dir, "Budget.csv", longSheet, &error));
    EXPECT_TRUE(error.description.contains(QStringLiteral("too long"))) << error.description.toStdString();
    EXPECT_EQ(QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name), before);

    const QString longPhoto = QString(250, QLatin1Char('p')) + QStringLiteral(".png");
    EXPECT_TRUE(RenameInPlace::rename(dir, "Photo.png", longPhoto));
    EXPECT_EQ(readFile(dir + QLatin1Char('/') + longPhoto), "png");
    EXPECT_FALSE(QFile::exists(dir + "/.Photo.png.thumbnail"));
}

// The rename the next test kills, run in a child process of this program.
TEST(RenameInPlaceTest, DISABLED_RenameForAKill)
{
    const QString dir = qEnvironmentVariable("FOLIVANT_RENAME_FOLDER");
    ASSERT_FALSE(dir.isEmpty());
    ASSERT_TRUE(RenameInPlace::rename(dir, "Budget.csv", "Plan.csv"));
}

// A sheet renamed with a kill at each of the renames that move it, its
// formatting and its thumbnail: once the folder is shown, the sheet and its
// companions are together again under one name, old or new (the thumbnail
// used to stay behind under the old name).
TEST(RenameInPlaceTest, ARenameKilledBetweenItsRenamesKeepsTheSheetWithItsFormatting)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    int kills = 0;
    for (int when = 1; when < 10; ++when) {
        const QString dir = testfiles::makeFolder(QStringLiteral("killed rename %1").arg(when));
        writeFile(dir + "/Budget.csv", "1,2");
        writeFile(dir + "/.Budget.csv.metadata", "<Tabulon/>");
        writeFile(dir + "/.Budget.csv.thumbnail", "png");
        QProcess child;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("FOLIVANT_RENAME_FOLDER"), dir);
        child.setProcessEnvironment(environment);
        child.start(strace,
            {QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"), QStringLiteral("/dev/null"),
                QStringLiteral("-e"), QStringLiteral("trace=renameat2"), QStringLiteral("-e"),
                QStringLiteral("inject=renameat2:signal=KILL:when=%1").arg(when), QStringLiteral("--"),
                QCoreApplication::applicationFilePath(), QStringLiteral("--gtest_also_run_disabled_tests"),
                QStringLiteral("--gtest_filter=RenameInPlaceTest.DISABLED_RenameForAKill")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
        if (errors.contains(QStringLiteral("ptrace")))
            GTEST_SKIP() << "strace may not trace here";

        platform::HiddenTemporary::removeStale(dir);
        const QStringList left = QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
        const QStringList oldPair {QStringLiteral(".Budget.csv.metadata"),
            QStringLiteral(".Budget.csv.thumbnail"), QStringLiteral("Budget.csv")};
        const QStringList newPair {QStringLiteral(".Plan.csv.metadata"),
            QStringLiteral(".Plan.csv.thumbnail"), QStringLiteral("Plan.csv")};
        EXPECT_TRUE(left == oldPair || left == newPair)
            << when << ": " << left.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(readFile(dir + QLatin1Char('/') + left.value(0)), "<Tabulon/>") << when;
        if (child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0) {
            EXPECT_EQ(left, newPair);
            break;
        }
        ++kills;
    }
    EXPECT_GE(kills, 2);
}

} // namespace
