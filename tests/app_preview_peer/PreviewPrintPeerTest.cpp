// A previewed PDF printed to a PDF file: one job, the source's pages, read
// back by pdfinfo.
#include <QDir>
#include <QPrinter>
#include <QRegularExpression>

#include "PreviewFixture.h"
#include "foundation/NotificationCenter.h"
#include "support/TestEnvironment.h"
#include "ui/PrintInteractionController.h"

namespace {

QString pdfinfo(const QString& path)
{
    // The test treats empty output as pdfinfo having failed to read the file.
    return testsupport::programOutput(QStringLiteral("pdfinfo"), {path});
}

QString field(const QString& info, const QString& name)
{
    // Multiline mode anchors each "Name: value" line, so "Pages:   3" yields "3". A missing field
    // gives an empty string.
    const QRegularExpressionMatch match
        = QRegularExpression(QStringLiteral("^%1:\\s*(.*)$").arg(name), QRegularExpression::MultilineOption)
              .match(info);
    return match.hasMatch() ? match.captured(1).trimmed() : QString();
}

TEST_F(PreviewTest, PrintingAPreviewedPdfGivesOneJobWithItsPages)
{
    const QDir folder(testsupport::documentsFolder());
    const QString source = makePdf(folder.filePath(QStringLiteral("Quarterly report.pdf")), 3);
    // Checks that the source really has 3 pages, so the printed count means something.
    ASSERT_EQ(field(pdfinfo(source), QStringLiteral("Pages")), QStringLiteral("3"));
    const QString output = QDir(testsupport::tempFolder()).filePath(QStringLiteral("printed.pdf"));

    int jobs = 0;
    // Stands in for the print panel. It sends the job to a PDF file, and returning true accepts
    // it, where false would be the user closing the panel.
    platform::PrintInteractionController::setPanelHook([&](QPrinter& printer) {
        ++jobs;
        EXPECT_EQ(printer.docName(), QStringLiteral("Quarterly report.pdf"));
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(output);
        return true;
    });
    pushPreview(source);
    // The shown preview answers the notification by opening the panel once.
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("Print"));

    EXPECT_EQ(jobs, 1);
    const QString info = pdfinfo(output);
    ASSERT_FALSE(info.isEmpty()) << "pdfinfo could not read the printed file";
    EXPECT_EQ(field(info, QStringLiteral("Pages")), QStringLiteral("3"));
    EXPECT_EQ(field(info, QStringLiteral("Title")), QStringLiteral("Quarterly report.pdf"));

    // A page range prints only those pages.
    const QString range = QDir(testsupport::tempFolder()).filePath(QStringLiteral("range.pdf"));
    // Replaces the first hook, so this print goes only to the range file.
    platform::PrintInteractionController::setPanelHook([&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(range);
        printer.setPrintRange(QPrinter::PageRange);
        // Pages 2 through 3 inclusive, so 2 pages are expected below.
        printer.setFromTo(2, 3);
        return true;
    });
    platform::NotificationCenter::defaultCenter().post(QStringLiteral("Print"));
    EXPECT_EQ(field(pdfinfo(range), QStringLiteral("Pages")), QStringLiteral("2"));
}

} // namespace
