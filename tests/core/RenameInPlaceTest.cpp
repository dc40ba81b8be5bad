#include <QFile>

#include <gtest/gtest.h>

#include "core_ui/RenameInPlace.h"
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

    // Onto an existing name: nothing changes.
    platform::Error error;
    EXPECT_FALSE(RenameInPlace::rename(dir, "Other.txt", "Taken.txt", &error));
    EXPECT_FALSE(error.isNull());
    EXPECT_EQ(readFile(dir + "/Taken.txt"), "keep me");
    EXPECT_EQ(readFile(dir + "/Other.txt"), "other");
}

} // namespace
