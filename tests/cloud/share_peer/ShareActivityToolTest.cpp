// The share-activity tool as a user of the sheet sees it: what it offers, and
// the PDF export read back by pdfinfo.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>

#include "support/TestEnvironment.h"

namespace {

struct ToolRun
{
    // -1 stands for a run that did not finish within the time limit or did not exit normally.
    int status = -1;
    QString output;
};

ToolRun run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    ToolRun result;
    // Waits up to 60 seconds; on a timeout the result keeps status -1 and empty output.
    if (!process.waitForFinished(60000))
        return result;
    result.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // Only standard output is kept; standard error is not read.
    result.output = QString::fromUtf8(process.readAllStandardOutput());
    return result;
}

void write(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // WriteOnly truncates any existing file before the data is written.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(data);
}

} // namespace

TEST(ShareActivityTool, ListsTheOfferedTypesInOrder)
{
    const QString folder = testsupport::tempFolder();
    write(folder + "/report.csv", "a,b\n");
    const ToolRun list = run(SHARE_ACTIVITY, {"--list", folder + "/report.csv"});
    EXPECT_EQ(list.status, 0);
    // The exact output, one activity per line in the order offered, is compared, so order matters.
    EXPECT_EQ(list.output, "Mail\nPhoto\nPDFExport\nDropbox\nSkyDrive\nGoogle\nBox\nPrint\nOpenWith\n");
    // An unknown activity name must end with exit status 2.
    EXPECT_EQ(run(SHARE_ACTIVITY, {"--activity", "Nothing", folder + "/report.csv"}).status, 2);
}

TEST(ShareActivityTool, ExportsOnePagePdfsUnderFreeNamesInTheCurrentFolder)
{
    const QString folder = testsupport::tempFolder() + "/docs";
    const QString current = testsupport::tempFolder() + "/current";
    QDir().mkpath(folder);
    QDir().mkpath(current);
    write(folder + "/report.csv", "a,b\n1,2\n");
    // The same file is exported twice into one folder, so the second export has to pick a free
    // name.
    for (int round = 0; round < 2; ++round) {
        const ToolRun exported = run(
            SHARE_ACTIVITY, {"--activity", "PDFExport", "--current-folder", current, folder + "/report.csv"});
        EXPECT_EQ(exported.status, 0);
        EXPECT_EQ(exported.output, "alert\tPDF Export saved.\n");
    }
    // entryList sorts by name, and a space sorts before a dot, so "Export 1.pdf" comes before
    // "Export.pdf".
    EXPECT_EQ(QDir(current).entryList(QDir::Files), QStringList({"Export 1.pdf", "Export.pdf"}));
    // The export goes to --current-folder and never next to the source file.
    EXPECT_FALSE(QFile::exists(folder + "/Export.pdf"));
    for (const QString name : {"Export.pdf", "Export 1.pdf"}) {
        const ToolRun info = run("pdfinfo", {current + '/' + name});
        ASSERT_EQ(info.status, 0) << name.toStdString();
        EXPECT_TRUE(info.output.contains(QRegularExpression("Pages:\\s+1\\n"))) << info.output.toStdString();
        // The page is as large as the sheet's grid (26 columns by 55 rows).
        EXPECT_TRUE(info.output.contains(QRegularExpression("Page size:\\s+2600 x 1650 pts")))
            << info.output.toStdString();
    }
}
