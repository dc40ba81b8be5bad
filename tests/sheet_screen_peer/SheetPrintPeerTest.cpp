// Prints a sheet through the print panel hook into a PDF and reads it back
// with pdfinfo and pdftotext.
#include <gtest/gtest.h>

#include <QDir>
#include <QPageLayout>
#include <QPrinter>
#include <QRegularExpression>
#include <QTest>

#include "../sheet_screen/GridTestSupport.h"
#include "sheet_screen/SpreadsheetRenderer.h"
#include "support/TestEnvironment.h"
#include "ui/PrintInteractionController.h"

using testsupport::programOutput;

TEST(SheetPrinting, EveryPageOfTheContentDownThenAcross)
{
    // Pages of 300 x 300 points: five columns (500 points) are two pages
    // across, 25 rows (750 points) three pages down. Each page's own label
    // sits in a cell inside it.
    QList<QByteArrayList> rows(25, QByteArrayList(5, QByteArray()));
    // Columns are 100 points wide and rows 30 points tall, so row 10*py+1 starts at y 300*py+30
    // and column 3*px at x 300*px, inside page (px, py). The label number px*3+py+1 counts down a
    // column of pages before moving across: page 3 is (0, 2) and page 4 is (1, 0).
    for (int px = 0; px < 2; ++px)
        for (int py = 0; py < 3; ++py)
            rows[10 * py + 1][3 * px] = QByteArray("Page") + QByteArray::number(px * 3 + py + 1);
    QByteArray csv;
    for (const QByteArrayList& row : rows)
        csv += row.join(',') + '\n';
    const auto sheet = gridtest::openSheet(csv);

    const QString output = QDir(testsupport::tempFolder()).filePath(QStringLiteral("sheet.pdf"));
    // The hook stands in for the print panel: it sends the output to a PDF file on 300 x 300 point
    // pages with no margins, so each page covers exactly three columns and ten rows of the sheet.
    platform::PrintInteractionController::setPanelHook([&](QPrinter& printer) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(output);
        printer.setPageLayout(QPageLayout(QPageSize(QSizeF(300, 300), QPageSize::Point),
            QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point));
        return true;
    });
    platform::PrintInteractionController controller;
    controller.setPrintPageRenderer(std::make_shared<SpreadsheetRenderer>(sheet));
    bool done = false;
    bool completed = false;
    controller.presentAnimated(
        false, [&](platform::PrintInteractionController*, bool ok, const platform::Error&) {
            done = true;
            completed = ok;
        });
    // Waits up to 30 seconds for the completion handler to run. The hook is cleared before
    // completed is checked, so a failed print still removes it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 30000));
    platform::PrintInteractionController::setPanelHook({});
    ASSERT_TRUE(completed);

    const QString info = programOutput(QStringLiteral("pdfinfo"), {output});
    const auto pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    ASSERT_TRUE(pages.hasMatch()) << info.toStdString();
    EXPECT_EQ(pages.captured(1), QStringLiteral("6"));
    // pdftotext reads one page at a time with -f and -l. Each page must hold its own label and
    // none of the other five.
    for (int page = 1; page <= 6; ++page) {
        const QString text = programOutput(QStringLiteral("pdftotext"),
            {QStringLiteral("-f"), QString::number(page), QStringLiteral("-l"), QString::number(page), output,
                QStringLiteral("-")});
        EXPECT_TRUE(text.contains(QStringLiteral("Page%1").arg(page))) << page << ": " << text.toStdString();
        for (int other = 1; other <= 6; ++other)
            if (other != page)
                EXPECT_FALSE(text.contains(QStringLiteral("Page%1").arg(other))) << page;
    }
}
