#include <QElapsedTimer>

#include <gtest/gtest.h>

#include "GridTestSupport.h"
#include "sheet_screen/ColumnHeadingView.h"
#include "sheet_screen/SpreadsheetView.h"
#include "spreadsheet/Cell.h"

using namespace gridtest;

namespace {

// A sheet of 26 columns and 55 rows with a value in A1.
QByteArray plainSheet()
{
    return QByteArray("x\n");
}

QImage drawTile(Spreadsheet& sheet, const PageNumber& page, const QSize& size = QSize(600, 400),
    const GridMarks& marks = {})
{
    QImage image(size, QImage::Format_RGB32);
    QPainter painter(&image);
    SpreadsheetView::drawPage(painter, sheet, marks, page, size);
    return image;
}

int countCells(Spreadsheet& sheet)
{
    int count = 0;
    for (int r = 0; r < sheet.rowCount(); ++r)
        for (int c = 0; c < sheet.cellCount(r); ++c)
            count += sheet.existingCell(r, c) ? 1 : 0;
    return count;
}

} // namespace

TEST(ColumnLabel, LettersOfColumns)
{
    const std::pair<int, const char*> cases[]
        = {{0, "A"}, {25, "Z"}, {26, "AA"}, {27, "AB"}, {51, "AZ"}, {52, "BA"}, {254, "IU"}};
    for (const auto& [column, label] : cases) {
        EXPECT_EQ(ColumnHeadingView::itolabel(column), QString::fromLatin1(label)) << column;
        EXPECT_EQ(Pair(column, 0).referenceValue(), QString::fromLatin1(label) + u'1') << column;
    }
}

TEST(SpreadsheetView, FrameAtOriginMovesToItsPage)
{
    openSheet(plainSheet());
    SpreadsheetView placed(QRect(0, 0, 600, 400), PageNumber(2, 1));
    EXPECT_EQ(placed.geometry().topLeft(), QPoint(1200, 400));
    SpreadsheetView kept(QRect(5, 0, 600, 400), PageNumber(2, 1));
    EXPECT_EQ(kept.geometry().topLeft(), QPoint(5, 0));
}

TEST(SpreadsheetView, TwoTouchesSelectTheRectangleBetweenThem)
{
    RecordingController controller;
    controller.shown = openSheet(plainSheet());
    SpreadsheetView tile(QRect(0, 0, 600, 400), PageNumber(0, 0));
    tile.setController(&controller);
    // Cells (5,2) and (1,7): centres in tile points.
    tile.touchesBegan({QPointF(550, 75), QPointF(150, 225)});
    const CellRange& selection = controller.state.selection;
    EXPECT_EQ(selection.start, Pair(1, 2));
    EXPECT_EQ(selection.end, Pair(5, 7));
    EXPECT_EQ(controller.updates, 0); // two touches store nothing
    EXPECT_EQ(controller.selections, 1);

    // One finger staying in the last acted-on cell tells nothing.
    controller.state.selection.start = Pair(0, 0);
    controller.last.start = Pair(3, 3);
    tile.touchesMoved({QPointF(350, 105)});
    EXPECT_EQ(controller.selections, 1);
    tile.touchesMoved({QPointF(450, 105)});
    EXPECT_EQ(controller.selections, 2);
    EXPECT_EQ(selection.start, Pair(4, 3));
    EXPECT_FALSE(selection.end);
}

TEST(SpreadsheetView, ClickInFormulaJoinsTheReferenceWithoutSelecting)
{
    RecordingController controller;
    controller.shown = openSheet(plainSheet());
    controller.editing = true;
    controller.text = QStringLiteral("=SUM(");
    controller.state.selection.start = Pair(0, 0);
    SpreadsheetView tile(QRect(0, 0, 600, 400), PageNumber(0, 0));
    tile.setController(&controller);
    tile.touchesBegan({QPointF(150, 75)});
    EXPECT_EQ(controller.text, QStringLiteral("=SUM(B3"));
    EXPECT_EQ(controller.selections, 0);
    EXPECT_EQ(controller.state.selection.start, Pair(0, 0));
}

TEST(SpreadsheetView, DrawsBackgroundsGridAndMarks)
{
    auto sheet = openSheet("a,b\n1,2\n");
    sheet->cellAtRow(0, 0)->setBackground(2);
    GridMarks marks;
    marks.selection = {Pair(1, 1), Pair(2, 2)};
    const QImage image = drawTile(*sheet, PageNumber(0, 0), QSize(600, 400), marks);
    EXPECT_EQ(image.pixelColor(50, 3), QColor(247, 150, 122)); // A1 fill 2, away from the text
    EXPECT_EQ(image.pixelColor(99, 200).red(), image.pixelColor(99, 200).green());
    EXPECT_LT(image.pixelColor(99, 200).red(), 255); // grid line at the column's far edge
    EXPECT_EQ(image.pixelColor(98, 200), QColor(Qt::white));
    // The selection B2:C3: translucent fill inside, outline at its edges.
    EXPECT_EQ(image.pixelColor(200, 80), QColor(255, 223, 255));
    EXPECT_EQ(image.pixelColor(100, 80).green(), image.pixelColor(101, 80).green());
    EXPECT_LT(image.pixelColor(100, 80).green(), 223);

    // A tile to the right still draws the part of a range that begins left of it.
    sheet = openSheet("a\n");
    marks.selection = {Pair(1, 1), Pair(3, 2)};
    const QImage right = drawTile(*sheet, PageNumber(1, 0), QSize(250, 400), marks);
    EXPECT_EQ(right.pixelColor(20, 80), QColor(255, 223, 255)); // column C at sheet x 270
}

TEST(SpreadsheetView, WholeColumnAndRowMarks)
{
    auto sheet = openSheet(plainSheet());
    GridMarks marks;
    marks.selection = {Pair(3, -1), Pair(4, -1)};
    const QImage columns = drawTile(*sheet, PageNumber(0, 0), QSize(600, 400), marks);
    EXPECT_EQ(columns.pixelColor(350, 385), QColor(255, 223, 255));
    EXPECT_EQ(columns.pixelColor(450, 10), QColor(255, 223, 255));
    EXPECT_EQ(columns.pixelColor(250, 10), QColor(Qt::white));

    marks = {};
    marks.clipboard.start = Pair(-1, 6);
    const QImage rows = drawTile(*sheet, PageNumber(0, 0), QSize(600, 400), marks);
    int whiteOnLine = 0;
    for (int x = 0; x < 600; ++x)
        whiteOnLine += rows.pixelColor(x, 180) == QColor(Qt::white) ? 1 : 0;
    EXPECT_GT(whiteOnLine, 100); // the dashed white line over the grid line
    EXPECT_LT(whiteOnLine, 600);
}

TEST(SpreadsheetView, DrawingMakesNoCellsNorGrowsTheSheet)
{
    auto sheet = openSheet("1,2\n3,4\n");
    const int rows = sheet->rowCount();
    const int cells = countCells(*sheet);
    for (int y = 0; y < 40; ++y)
        drawTile(*sheet, PageNumber(0, y));
    EXPECT_EQ(sheet->rowCount(), rows);
    EXPECT_EQ(countCells(*sheet), cells);
}

TEST(SpreadsheetView, WidthStopsAtTheLastColumn)
{
    QByteArray wide;
    for (int c = 0; c < 300; ++c)
        wide += "1,";
    wide += "1\n";
    auto sheet = openSheet(wide);
    // Page x 42 of 600-wide pages covers sheet x 25200 to 25800: columns 252 to 258, capped at 254.
    const QImage image = drawTile(*sheet, PageNumber(42, 0));
    EXPECT_LT(image.pixelColor(299 + 0, 200).red(), 255); // column 254's right edge at 25500
    EXPECT_EQ(image.pixelColor(399, 200), QColor(Qt::white));
}

// A cell of megabytes draws as its beginning does, cut with an ellipsis, in
// about the time a short text takes: only what its rectangle can show is laid
// out. The bound is far above that time; laying the whole text out took
// minutes and gigabytes.
TEST(SpreadsheetView, AHugeCellDrawsOnlyWhatItsRectangleShows)
{
    constexpr qint64 kBoundMs = 30000;
    QString words;
    while (words.size() < 300)
        words += QStringLiteral("word%1   ").arg(words.size());
    for (const QString& start : {QString(300, QLatin1Char('x')), QStringLiteral("  \n ") + words}) {
        auto sheet = openSheet("a\n");
        const int repeats = (16 << 20) / int(start.size());
        sheet->cellAtRow(0, 0)->setValue(start.repeated(repeats));
        QElapsedTimer timer;
        timer.start();
        const QImage huge = drawTile(*sheet, PageNumber(0, 0));
        EXPECT_LT(timer.elapsed(), kBoundMs);
        sheet->cellAtRow(0, 0)->setValue(start);
        EXPECT_EQ(drawTile(*sheet, PageNumber(0, 0)), huge);
    }
}
