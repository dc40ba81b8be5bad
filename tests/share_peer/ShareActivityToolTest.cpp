// The share-activity tool as a user of the sheet sees it: what it offers, and
// the PDF export read back by pdfinfo.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include "support/TestEnvironment.h"

using testsupport::ProgramRun;
using testsupport::runProgram;
using testsupport::writeFile;

TEST(ShareActivityTool, ListsTheOfferedTypesInOrder)
{
    const QString folder = testsupport::tempFolder();
    writeFile(folder + "/report.csv", "a,b\n");
    const ProgramRun list = runProgram(SHARE_ACTIVITY, {"--list", folder + "/report.csv"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.output, "Mail\nPhoto\nPDFExport\nDropbox\nSkyDrive\nGoogle\nBox\nPrint\nOpenWith\n");
    EXPECT_EQ(runProgram(SHARE_ACTIVITY, {"--activity", "Nothing", folder + "/report.csv"}).exitCode, 2);
}

TEST(ShareActivityTool, ExportsOnePagePdfsUnderFreeNamesInTheCurrentFolder)
{
    const QString folder = testsupport::tempFolder() + "/docs";
    const QString current = testsupport::tempFolder() + "/current";
    QDir().mkpath(folder);
    QDir().mkpath(current);
    writeFile(folder + "/report.csv", "a,b\n1,2\n");
    for (int round = 0; round < 2; ++round) {
        const ProgramRun exported = runProgram(
            SHARE_ACTIVITY, {"--activity", "PDFExport", "--current-folder", current, folder + "/report.csv"});
        EXPECT_EQ(exported.exitCode, 0);
        EXPECT_EQ(exported.output, "alert\tPDF Export saved.\n");
    }
    EXPECT_EQ(QDir(current).entryList(QDir::Files), QStringList({"Export 1.pdf", "Export.pdf"}));
    EXPECT_FALSE(QFile::exists(folder + "/Export.pdf"));
    for (const QString name : {"Export.pdf", "Export 1.pdf"}) {
        const ProgramRun info = runProgram("pdfinfo", {current + '/' + name});
        ASSERT_EQ(info.exitCode, 0) << name.toStdString();
        EXPECT_TRUE(info.output.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.output.toStdString();
        // The page is as large as the sheet's grid (26 columns by 55 rows).
        EXPECT_TRUE(info.output.contains(QRegularExpression("Page size:\\s+2600 x 1650 pts")))
            << info.output.toStdString();
    }
}
