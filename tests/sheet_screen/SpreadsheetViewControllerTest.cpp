#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include "GridTestSupport.h"
#include "core/Context.h"
#include "core_ui/FilePropertyViewController.h"
#include "foundation/DispatchQueue.h"
#include "sheet_screen/FormulaViewController.h"
#include "sheet_screen/SpreadsheetView.h"
#include "sheet_screen/SpreadsheetViewController.h"
#include "spreadsheet/Cell.h"
#include "spreadsheet/ColumnDefinition.h"
#include "spreadsheet/Formula.h"
#include "support/TestEnvironment.h"
#include "ui/ActionSheet.h"
#include "ui/Animation.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationController.h"
#include "ui/ScrollView.h"
#include "ui/Toolbar.h"
#include "ui/Window.h"

using namespace gridtest;

namespace {

class GridEditor : public ::testing::Test
{
protected:
    // Opens the CSV in an editor whose root view is w x h.
    void open(const QByteArray& csv, int w = 800, int h = 600)
    {
        m_sheet = openSheet(csv);
        m_editor = std::make_unique<SpreadsheetViewController>(m_sheet);
        m_editor->view()->resize(w, h);
        m_editor->view()->show();
        QCoreApplication::processEvents();
    }
    void select(int x, int y, std::optional<Pair> to = std::nullopt)
    {
        m_editor->marks().selection = {Pair(x, y), to};
        m_editor->cellSelected();
    }
    Cell& cell(int row, int column) { return *m_sheet->cellAtRow(row, column); }
    void scrollTo(const QPointF& offset)
    {
        m_editor->spreadsheetScrollView()->setContentOffset(offset);
        m_editor->synthesizeViews(false);
    }

    std::shared_ptr<Spreadsheet> m_sheet;
    std::unique_ptr<SpreadsheetViewController> m_editor;
};

} // namespace

TEST_F(GridEditor, TilesFollowThePageInView)
{
    open("1,2\n");
    EXPECT_EQ(m_editor->spreadsheetViews().size(), 4);
    EXPECT_EQ(m_editor->columnHeadingViews().size(), 2);
    EXPECT_EQ(m_editor->rowHeadingViews().size(), 2);
    const QSizeF page = m_editor->pageSize();
    EXPECT_EQ(page, QSizeF(760, 570));
    scrollTo(QPointF(page.width(), page.height()));
    EXPECT_EQ(m_editor->spreadsheetViews().size(), 9);
    EXPECT_EQ(m_editor->columnHeadingViews().size(), 3);
    EXPECT_EQ(m_editor->rowHeadingViews().size(), 3);
    // Tiles sit at their page's place less the offset.
    const SpreadsheetView* tile = m_editor->spreadsheetViews().value(Pair(1, 1));
    ASSERT_TRUE(tile);
    EXPECT_EQ(tile->pos(), QPoint(0, 0));
}

TEST_F(GridEditor, ScrollingDownGrowsTheSheetAndResizingRebuilds)
{
    open("1\n", 800, 510); // pages 480 high
    ASSERT_EQ(m_editor->pageSize().height(), 480);
    // Page by page: each synthesis grows the sheet ahead of the next step.
    for (int page = 1; page <= 5; ++page)
        scrollTo(QPointF(0, page * 480));
    EXPECT_EQ(m_editor->spreadsheetScrollView()->contentOffset().y(), 5 * 480);
    EXPECT_EQ(m_sheet->rowCount(), (5 + 1 + 2) * 510 / 30);
    scrollTo(QPointF(0, 0));
    EXPECT_EQ(m_sheet->rowCount(), (5 + 1 + 2) * 510 / 30);

    m_editor->view()->resize(1000, 700);
    QCoreApplication::processEvents();
    EXPECT_EQ(m_editor->pageSize(), QSizeF(960, 670));
    EXPECT_EQ(m_editor->spreadsheetViews().value(Pair(0, 0))->size(), QSize(960, 670));
}

TEST_F(GridEditor, ContentWidthStopsAtTheLastColumn)
{
    QByteArray wide;
    for (int c = 0; c < 299; ++c)
        wide += "1,";
    open(wide + "1\n");
    EXPECT_EQ(m_editor->spreadsheetScrollView()->contentSize().width(), 255 * 100);
}

TEST_F(GridEditor, TypedValueIsStoredBeforeTheSelectionMoves)
{
    open("a,b\n");
    select(0, 1);
    m_editor->editTextField()->setText(QStringLiteral("12"));
    m_editor->cellValueUpdate();
    EXPECT_EQ(cell(1, 0).value(), QStringLiteral("12"));
    EXPECT_TRUE(m_sheet->hasUnsavedChanges());
    select(1, 0);
    EXPECT_EQ(m_editor->editTextField()->text(), QStringLiteral("b"));
}

TEST_F(GridEditor, BoldTogglesTheWholeRange)
{
    open("1,2,3\n4,5,6\n7,8,9\n");
    cell(1, 1).setBoldFont(true);
    select(1, 1, Pair(2, 2));
    m_editor->boldClicked();
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 2; ++c)
            EXPECT_FALSE(cell(r, c).isBoldFont());
    m_editor->boldClicked();
    for (int r = 1; r <= 2; ++r)
        for (int c = 1; c <= 2; ++c)
            EXPECT_TRUE(cell(r, c).isBoldFont());
    EXPECT_FALSE(cell(0, 0).isBoldFont());
}

TEST_F(GridEditor, DecimalsStayWithinTheirBounds)
{
    open("1.5\n");
    select(0, 0);
    cell(0, 0).setDecimals(8);
    m_editor->decimalLeftClicked();
    EXPECT_EQ(cell(0, 0).decimals(), 8);
    cell(0, 0).setDecimals(0);
    m_editor->decimalRightClicked();
    EXPECT_EQ(cell(0, 0).decimals(), 0);
    m_editor->decimalLeftClicked();
    EXPECT_EQ(cell(0, 0).decimals(), 1);
    EXPECT_TRUE(m_sheet->hasUnsavedChanges());
}

TEST_F(GridEditor, PasteMovesReferencesAndReadsOverlappingSourcesFirst)
{
    open("1,2,3\n4,5,6\n7,8,9\n");
    cell(0, 0).setValue(QStringLiteral("=B2+1"));
    cell(0, 0).setItalicFont(true);
    select(0, 0);
    m_editor->copyClicked();
    select(2, 2);
    m_editor->pasteClicked();
    EXPECT_EQ(cell(2, 2).value(), QStringLiteral("=D4+1"));
    EXPECT_TRUE(cell(2, 2).isItalicFont());
    EXPECT_FALSE(m_editor->marks().clipboard.start);

    // Pasting again with nothing copied changes nothing and marks nothing.
    m_sheet->updateChangeCount(platform::PlatformDocument::ChangeKind::Cleared);
    select(1, 1);
    m_editor->pasteClicked();
    EXPECT_EQ(cell(1, 1).value(), QStringLiteral("5"));
    EXPECT_FALSE(m_sheet->hasUnsavedChanges());

    // A range pasted over itself shifted by one reads the sources as they were.
    cell(0, 0).setValue(QStringLiteral("1"));
    select(0, 0, Pair(1, 1));
    m_editor->copyClicked();
    select(1, 1);
    m_editor->pasteClicked();
    EXPECT_EQ(cell(1, 1).value(), QStringLiteral("1"));
    EXPECT_EQ(cell(1, 2).value(), QStringLiteral("2"));
    EXPECT_EQ(cell(2, 1).value(), QStringLiteral("4"));
    EXPECT_EQ(cell(2, 2).value(), QStringLiteral("5"));
}

TEST_F(GridEditor, ColumnWidthsAndDeletes)
{
    open("1,2,3\n4,5,6\n");
    select(1, -1);
    m_editor->shrinkClicked();
    m_editor->shrinkClicked();
    EXPECT_EQ(m_sheet->columnDefinition(1).width(), 40);
    m_editor->shrinkClicked();
    EXPECT_EQ(m_sheet->columnDefinition(1).width(), 40);
    m_editor->growClicked();
    EXPECT_EQ(m_sheet->columnDefinition(1).width(), 70);
    EXPECT_EQ(m_sheet->columnDefinition(2).absoluteX(), 170);

    select(0, 0, Pair(1, 1));
    m_editor->deleteClicked();
    EXPECT_EQ(cell(0, 0).value(), QString());
    EXPECT_EQ(cell(0, 1).value(), QStringLiteral("2"));
    select(0, -1, Pair(1, -1));
    m_editor->deleteClicked();
    EXPECT_EQ(cell(1, 0).value(), QStringLiteral("5"));
}

TEST_F(GridEditor, ToolbarFollowsTheKindOfSelection)
{
    open("1\n");
    select(0, 0);
    EXPECT_EQ(m_editor->toolbarCommands().last(), QStringLiteral("fx"));
    select(0, -1);
    EXPECT_TRUE(m_editor->toolbarCommands().contains(QStringLiteral("grow")));
    EXPECT_FALSE(m_editor->toolbarCommands().contains(QStringLiteral("italic")));
    select(-1, 0);
    EXPECT_TRUE(m_editor->toolbarCommands().contains(QStringLiteral("insert")));
    EXPECT_FALSE(m_editor->toolbarCommands().contains(QStringLiteral("shrink")));
}

TEST_F(GridEditor, ChangedPagesCoverWholeColumnsInEveryPageRow)
{
    open("1\n");
    scrollTo(QPointF(0, 570));
    select(0, -1);
    const QSet<Pair> pages = m_editor->changedPages();
    EXPECT_TRUE(pages.contains(Pair(0, 0)));
    EXPECT_TRUE(pages.contains(Pair(0, 2)));
    EXPECT_FALSE(pages.contains(Pair(1, 1)));
}

TEST(FormulaWizard, DescriptionRowFollowsTheChosenName)
{
    FormulaViewController wizard;
    const QStringList& names = Formula::formulaNames();
    ASSERT_EQ(wizard.numberOfRows(), 19);
    EXPECT_EQ(wizard.heightForRow(0), 44);
    for (const QString& name : names)
        EXPECT_TRUE(Formula::formulas().contains(name)) << name.toStdString();

    wizard.didSelectRow(3);
    EXPECT_EQ(wizard.lastDescriptionRow(), 4);
    EXPECT_EQ(wizard.heightForRow(4), 110);
    EXPECT_TRUE(wizard.textForRow(4).startsWith(QStringLiteral("Usage: ")));
    wizard.didSelectRow(9);
    EXPECT_EQ(wizard.lastDescriptionRow(), 9);
    EXPECT_EQ(wizard.selectedFormula(), names[8]);
    wizard.didSelectRow(4);
    wizard.didSelectRow(1);
    EXPECT_EQ(wizard.lastDescriptionRow(), 2);

    QString used;
    wizard.setSelector([&](const QString& name) { used = name; });
    wizard.didSelectRow(
        names.indexOf(QStringLiteral("SUM")) + (names.indexOf(QStringLiteral("SUM")) > 1 ? 1 : 0));
    EXPECT_EQ(wizard.selectedFormula(), QStringLiteral("SUM"));
    wizard.useClicked();
    EXPECT_EQ(used, QStringLiteral("SUM"));
}

TEST(FormulaWizard, DescriptionRowOpensAndMovesAnimated)
{
    struct AnimationsOn
    {
        AnimationsOn() { platform::Animation::setEnabled(true); }
        ~AnimationsOn() { platform::Animation::setEnabled(false); }
    } animationsOn;
    FormulaViewController wizard;
    wizard.view()->resize(400, 1200);
    wizard.view()->show();
    QListWidget* list = wizard.formulaTableView();
    ASSERT_EQ(list->count(), 19);
    auto click = [&](int visualRow) {
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(visualRow)).center());
    };
    auto height = [&](int visualRow) { return list->visualItemRect(list->item(visualRow)).height(); };

    click(3);
    ASSERT_EQ(list->count(), 20);
    EXPECT_LT(height(4), 110); // it opens from nothing
    ASSERT_TRUE(testsupport::waitFor([&] { return height(4) == 110; }));

    // The ninth name: the open row closes while the new one opens below it.
    click(9);
    EXPECT_EQ(wizard.lastDescriptionRow(), 9);
    EXPECT_EQ(list->count(), 21);
    click(4); // the closing row takes no click
    EXPECT_EQ(wizard.lastDescriptionRow(), 9);
    ASSERT_TRUE(testsupport::waitFor([&] { return list->count() == 20 && height(9) == 110; }));
    EXPECT_EQ(list->item(8)->text(), Formula::formulaNames()[8]);
    EXPECT_EQ(wizard.selectedFormula(), Formula::formulaNames()[8]);
}

TEST_F(GridEditor, ScreenshotShowsFillsMarksAndTexts)
{
    open("x,y,z\n1,2,3\nred,5,6\n");
    cell(0, 0).setBackground(2);
    cell(2, 0).setForeground(2);
    select(3, 5);
    m_editor->copyClicked();
    select(1, 1, Pair(2, 2));
    const QImage shot = m_editor->spreadsheetScrollView()->viewport()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(60, 5), QColor(247, 150, 122)); // A1 fill 2
    EXPECT_EQ(shot.pixelColor(150, 45), QColor(255, 223, 255)); // selection B2:C3
    EXPECT_NE(shot.pixelColor(100, 45), QColor(255, 223, 255)); // its outline
    EXPECT_LT(shot.pixelColor(99, 100).red(), 255); // the grid line at x 99
    // A right-aligned number: ink near the right edge of B2's text box, none at its left.
    auto inkIn = [&](const QRect& box, auto&& test) {
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                if (test(shot.pixelColor(x, y)))
                    return true;
        return false;
    };
    auto dark = [](const QColor& color) { return color.red() < 100 && color.green() < 100; };
    const QRect a2(0, 31, 99, 28);
    EXPECT_TRUE(inkIn(QRect(60, 31, 34, 28), dark));
    EXPECT_FALSE(inkIn(QRect(a2.left() + 1, 31, 20, 28), dark));
    // The red text of A3.
    EXPECT_TRUE(
        inkIn(QRect(0, 61, 99, 28), [](const QColor& c) { return c.red() > 180 && c.green() < 100; }));
    // The dashed white copy mark over D6's top edge.
    int white = 0;
    for (int x = 300; x < 400; ++x)
        white += shot.pixelColor(x, 150) == QColor(Qt::white) ? 1 : 0;
    EXPECT_GT(white, 10);
    EXPECT_LT(white, 100);
}

// Scrolling moves the pixels already drawn and paints only what comes into
// view: the screen must show what drawing the grid afresh shows.
TEST_F(GridEditor, ScrolledGridShowsWhatAFreshDrawingShows)
{
    QByteArray csv;
    for (int r = 1; r <= 120; ++r)
        csv += QStringLiteral("text %1,%2,=A%1,%3.5,a long text that does not fit its cell\n")
                   .arg(r)
                   .arg(r * 7)
                   .arg(r % 13)
                   .toUtf8();
    open(csv, 640, 480);
    // Long enough that most steps move the scroll bar's slider by less than a pixel.
    m_sheet->resizeWithX(5, 20000);
    m_editor->synthesizeViews(true);
    cell(3, 1).setBackground(4);
    cell(40, 2).setBackground(2);
    // Styles, colours and right-aligned numbers, also far down, where the
    // tiles drawn are ones that showed other pages before.
    for (int row : {5, 6, 7, 61, 62, 19990}) {
        cell(row, 0).setBoldFont(row % 2 == 1);
        cell(row, 0).setItalicFont(row % 3 != 0);
        cell(row, 1).setForeground(row % 8);
        cell(row, 3).setFormat(1 + row % 3);
        cell(row, 4).setValue(QStringLiteral("%1").arg(row * 1.5));
        cell(row, 4).setBackground(1 + row % 7);
    }
    select(0, 70);
    m_editor->copyClicked();
    select(1, 30, Pair(2, 33));
    auto* grid = m_editor->spreadsheetScrollView();
    QWidget* window = m_editor->view()->window();
    // Whether the window shows the widget as it draws itself now.
    auto showsAfresh = [&](QWidget* area) {
        const QPoint at = area->mapTo(window, QPoint(0, 0));
        const QImage shown = window->screen()
                                 ->grabWindow(window->winId(), at.x(), at.y(), area->width(), area->height())
                                 .toImage();
        const QImage drawn = area->grab().toImage();
        return shown.convertToFormat(QImage::Format_RGB32) == drawn.convertToFormat(QImage::Format_RGB32);
    };
    const QList<std::pair<const char*, QWidget*>> areas {{"grid", grid->viewport()},
        {"row strip", m_editor->rowsScrollView()->viewport()},
        {"column strip", m_editor->columnsScrollView()->viewport()},
        {"vertical bar", grid->verticalScrollBar()}, {"horizontal bar", grid->horizontalScrollBar()}};
    QCoreApplication::processEvents();
    // Wheel steps down across pages, sideways, a step back up, an uneven
    // step, page steps, then to the end and back to the start.
    const QList<QPointF> steps {{0, 90}, {0, 90}, {0, 90}, {0, 90}, {0, 90}, {0, 90}, {0, 90}, {35, 0},
        {120, 90}, {0, -90}, {-155, 17}, {0, 450}, {0, 450}, {0, -450}, {0, 450}, {0, 450}, {0, 450},
        {0, 450}, {0, 450}, {0, -450}, {0, -450}, {1e6, 1e7}, {0, -200000}, {0, 3000}, {0, -450},
        {-1e6, -1e7}, {0, 450}, {0, 450}};
    for (const QPointF& step : steps) {
        grid->setContentOffset(grid->contentOffset() + step);
        m_editor->synthesizeViews(false);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        for (const auto& [name, area] : areas)
            ASSERT_TRUE(showsAfresh(area)) << name << " after a step to " << grid->contentOffset().x() << ", "
                                           << grid->contentOffset().y();
    }
}

namespace {

// The cells ever made in the sheet (an untouched slot holds none).
size_t madeCells(Spreadsheet& sheet)
{
    std::lock_guard lock(sheet.mutex());
    size_t count = 0;
    for (const auto& row : sheet.rowCells())
        for (const auto& cell : row)
            count += cell ? 1 : 0;
    return count;
}

} // namespace

TEST_F(GridEditor, ScrollingThroughALongSheetMakesNoCells)
{
    open("a\n");
    m_sheet->resizeWithX(26, 100000);
    const size_t before = madeCells(*m_sheet);
    auto* grid = m_editor->spreadsheetScrollView();
    // Page by page, the grid drawn at every fourth page.
    const double step = grid->viewport()->height();
    for (int page = 1; grid->contentOffset().y() < 100000.0 * 30; ++page) {
        scrollTo(grid->contentOffset() + QPointF(0, step));
        if (page % 4 == 0)
            QCoreApplication::processEvents();
    }
    EXPECT_GT(m_sheet->rowCount(), 100000);
    EXPECT_EQ(madeCells(*m_sheet), before);
}

// Past Qt's largest widget (16,777,215 pixels, about 559,000 rows).
TEST_F(GridEditor, JumpToTheEndOfAVeryLongSheetShowsItsLastRow)
{
    open("a\n");
    const int rows = 600000;
    m_sheet->resizeWithX(1, rows);
    cell(rows - 1, 0).setValue(QStringLiteral("last"));
    m_editor->synthesizeViews(true);
    auto* grid = m_editor->spreadsheetScrollView();
    const double end = grid->maximumContentOffset().y();
    ASSERT_EQ(end, rows * 30.0 - grid->viewport()->height());

    grid->setContentOffset(QPointF(0, end));
    m_editor->synthesizeViews(false);
    // The jump grows the sheet two screens ahead, so its end moves on.
    EXPECT_EQ(grid->contentOffset().y(), end);
    EXPECT_GT(m_sheet->rowCount(), rows);
    EXPECT_GT(grid->maximumContentOffset().y(), end);
    const QSizeF page = m_editor->pageSize();
    const Pair lastPage(0, int(std::lround(end / page.height())));
    ASSERT_TRUE(m_editor->spreadsheetViews().value(lastPage));

    // The last row, drawn at the viewport's bottom.
    const QImage shot = grid->viewport()->grab().toImage();
    const int rowTop = int((rows - 1) * 30.0 - end);
    ASSERT_EQ(rowTop, shot.height() - 30);
    bool ink = false;
    for (int y = rowTop + 2; y < rowTop + 28; ++y)
        for (int x = 5; x < 60; ++x)
            ink = ink || shot.pixelColor(x, y).lightness() < 100;
    EXPECT_TRUE(ink);
}

namespace {

// The editor on a navigation stack in a window, for the File menu.
class GridEditorOnStack : public ::testing::Test
{
protected:
    SpreadsheetViewController* open(const QString& name, const QByteArray& csv, bool isNew)
    {
        const QString path = QDir(testsupport::documentsFolder()).filePath(name);
        writeFile(path, csv);
        return openFile(path, isNew);
    }
    SpreadsheetViewController* openFile(const QString& path, bool isNew)
    {
        Context::setCurrent(nullptr);
        auto sheet = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(path));
        Context::current()->setDocument(sheet);
        bool opened = false;
        Context::iCloudQueue().sync([&] { opened = sheet->open(); });
        EXPECT_TRUE(opened);
        sheet->setIsNewDocument(isNew);
        m_window.setRootViewController(m_navigation);
        m_window.resize(800, 700);
        m_window.makeKeyAndVisible();
        auto* editor = new SpreadsheetViewController(sheet);
        m_navigation->pushViewController(editor, false);
        QCoreApplication::processEvents();
        return editor;
    }
    static void writeFile(const QString& path, const QByteArray& contents)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    void chooseFromFileMenu(SpreadsheetViewController* editor, const QString& title)
    {
        editor->backButton()->trigger();
        const QList<platform::ActionSheet*> sheets = platform::ActionSheet::visibleSheets();
        ASSERT_FALSE(sheets.isEmpty());
        ASSERT_TRUE(sheets.last()->pressButton(title));
        QCoreApplication::processEvents();
    }

    platform::Window m_window;
    platform::NavigationController* m_navigation
        = new platform::NavigationController(new platform::ViewController);
};

} // namespace

TEST_F(GridEditorOnStack, SaveAsPushesThePropertyScreenWithTheSaveType)
{
    struct Case
    {
        bool isNew;
        int saveType;
    };
    for (const Case& c : {Case {true, 0}, Case {false, 1}}) {
        SpreadsheetViewController* editor = open(QStringLiteral("Sheet.csv"), "1,2\n", c.isNew);
        editor->editTextField()->setText(QStringLiteral("typed"));
        chooseFromFileMenu(editor, QStringLiteral("Save As"));
        // The field is stored before the menu shows.
        EXPECT_EQ(editor->document(), Context::current()->document());
        EXPECT_EQ(editor->sheet()->cellAtRow(0, 0)->value(), QStringLiteral("typed"));
        auto* property = qobject_cast<FilePropertyViewController*>(m_navigation->topViewController());
        ASSERT_TRUE(property) << c.isNew;
        EXPECT_EQ(property->saveType(), c.saveType);
        m_navigation->popToRootViewController(false);
        QCoreApplication::processEvents();
    }
}

TEST_F(GridEditorOnStack, ReplacedSheetStartsAtA1WithNothingCopied)
{
    SpreadsheetViewController* editor = open(QStringLiteral("first.csv"), "1,2\n3,4\n", false);
    CellRange& selection = editor->marks().selection;
    selection.start = Pair(1, 1);
    editor->cellSelected();
    editor->copyClicked();
    ASSERT_EQ(editor->editTextField()->text(), QStringLiteral("4"));
    auto* grid = editor->spreadsheetScrollView();
    grid->setContentOffset(QPointF(0, 2000));
    editor->synthesizeViews(false);

    // The property screen saved the sheet under a new name, where another
    // program has changed it since.
    const QString second = QDir(testsupport::documentsFolder()).filePath(QStringLiteral("second.csv"));
    writeFile(second, "x,y,,far away\n3,4\n");
    bool done = false;
    bool opened = false;
    editor->documentUrlChangedTo(QUrl::fromLocalFile(second), [&](bool success) {
        opened = success;
        done = true;
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return done; }));
    EXPECT_TRUE(opened);
    auto sheet = std::dynamic_pointer_cast<Spreadsheet>(Context::current()->document());
    EXPECT_EQ(editor->document(), sheet);
    EXPECT_EQ(sheet->fileURL(), QUrl::fromLocalFile(second));
    EXPECT_EQ(selection.start, Pair(0, 0));
    EXPECT_FALSE(editor->marks().clipboard.start);
    // The field shows A1 of the new sheet, so moving on stores nothing stale.
    EXPECT_EQ(editor->editTextField()->text(), QStringLiteral("x"));
    selection.start = Pair(1, 0);
    editor->cellValueUpdate();
    EXPECT_EQ(sheet->cellAtRow(0, 0)->value(), QStringLiteral("x"));

    // The tiles in view draw the new sheet: D1's text, at the offset kept.
    grid->setContentOffset(QPointF(0, 0));
    editor->synthesizeViews(false);
    const QImage shot = grid->viewport()->grab().toImage();
    bool ink = false;
    for (int y = 5; y < 25; ++y)
        for (int x = 305; x < 395; ++x)
            ink = ink || shot.pixelColor(x, y).lightness() < 100;
    EXPECT_TRUE(ink);
}

TEST_F(GridEditorOnStack, SaveAsThroughThePropertyScreenWritesTheSheetAndItsSidecar)
{
    const QDir folder(testsupport::documentsFolder());
    SpreadsheetViewController* editor = open(QStringLiteral("first.csv"), "1,2\n", false);
    editor->marks().selection = {Pair(2, 0), std::nullopt};
    editor->cellSelected();
    // Bold from the toolbar keeps what was typed.
    editor->editTextField()->setText(QStringLiteral("=A1+B1"));
    editor->toolBar()->findChild<platform::BarButtonItem*>(QStringLiteral("bold"))->trigger();
    EXPECT_EQ(editor->editTextField()->text(), QStringLiteral("=A1+B1"));
    chooseFromFileMenu(editor, QStringLiteral("Save As"));
    auto* property = qobject_cast<FilePropertyViewController*>(m_navigation->topViewController());
    ASSERT_TRUE(property);
    property->nameField()->setText(QStringLiteral("second.csv"));
    property->save();
    ASSERT_TRUE(testsupport::waitFor([&] {
        Context::iCloudQueue().waitUntilIdle();
        return m_navigation->topViewController() == editor;
    }));
    const QString second = folder.filePath(QStringLiteral("second.csv"));
    EXPECT_EQ(editor->document()->fileURL(), QUrl::fromLocalFile(second));
    QFile saved(second);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_TRUE(saved.readAll().startsWith("1,2,=A1+B1"));
    EXPECT_TRUE(QFile::exists(folder.filePath(QStringLiteral(".second.csv.metadata"))));
    // The new sheet is the one edited, its formula worked out and bold.
    Cell* sum = editor->sheet()->cellAtRow(0, 2);
    EXPECT_EQ(sum->value(), QStringLiteral("=A1+B1"));
    EXPECT_EQ(sum->displayValue(editor->sheet().get()).toDouble(), 3);
    EXPECT_TRUE(sum->isBoldFont());
    EXPECT_EQ(editor->editTextField()->text(), QStringLiteral("1"));
}

// Deleting the last row of a total's range, and a row a formula names, with
// the grid's Delete, then Save: the total counts the rows left, the formula
// fails, and the saved file reads back so.
TEST_F(GridEditorOnStack, DeletedRowsShrinkTotalsAndFailTheirReferencesThroughSave)
{
    const QString path = QDir(testsupport::documentsFolder()).filePath(QStringLiteral("ledger.csv"));
    SpreadsheetViewController* editor = open(
        QStringLiteral("ledger.csv"), "1,10,=A1\n2,20\n3,30\n4,40\n=SUM(A1:A4),=B4*2,=SUM(B1:B4)\n", false);
    auto sheet = editor->sheet();
    const auto shown
        = [&](int row, int column) { return sheet->cellWithinSheet(row, column)->displayValue(sheet.get()); };
    EXPECT_EQ(shown(4, 0), QStringLiteral("10.00"));
    const auto deleteWhole = [&](Pair selected) {
        editor->marks().selection = {selected, std::nullopt};
        editor->cellSelected();
        editor->toolBar()->findChild<platform::BarButtonItem*>(QStringLiteral("delete"))->trigger();
        QCoreApplication::processEvents();
    };
    deleteWhole(Pair(-1, 3)); // row 4
    EXPECT_EQ(shown(3, 0), QStringLiteral("6.00"));
    EXPECT_EQ(shown(3, 1), QStringLiteral("INVALID"));
    EXPECT_EQ(shown(3, 2), QStringLiteral("60.00"));
    deleteWhole(Pair(0, -1)); // column A
    EXPECT_EQ(shown(0, 1), QStringLiteral("INVALID"));
    chooseFromFileMenu(editor, QStringLiteral("Save"));
    ASSERT_TRUE(testsupport::waitFor([&] {
        Context::iCloudQueue().waitUntilIdle();
        return !sheet->hasUnsavedChanges();
    }));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), QByteArray("10,=#REF!\n20\n30\n=#REF!*2,=SUM(A1:A3)\n"));
    auto reopened = std::make_shared<Spreadsheet>(QUrl::fromLocalFile(path));
    ASSERT_TRUE(reopened->open());
    EXPECT_EQ(reopened->cellWithinSheet(3, 0)->displayValue(reopened.get()), QStringLiteral("INVALID"));
    EXPECT_EQ(reopened->cellWithinSheet(3, 1)->displayValue(reopened.get()), QStringLiteral("60.00"));
    EXPECT_EQ(reopened->cellWithinSheet(0, 1)->displayValue(reopened.get()), QStringLiteral("INVALID"));
}

namespace {

// A long text of words with characters of two, three and four UTF-8 bytes,
// so that the parts the field holds of it begin and end inside some.
std::string longWords(size_t bytes)
{
    const std::string words
        = "north budget \xC3\xA9t\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\x88 quarterly report ";
    std::string text;
    text.reserve(bytes + words.size());
    while (text.size() < bytes)
        text += words;
    return text + "end";
}

// The resident memory the process has taken at most since the last call,
// above what it held then, in MiB.
double peakMemoryGrowth()
{
    static double base = 0;
    auto field = [](const char* name) {
        QFile status(QStringLiteral("/proc/self/status"));
        if (!status.open(QIODevice::ReadOnly))
            return 0.0;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(name))
                return line.mid(qsizetype(strlen(name))).trimmed().split(' ').first().toDouble() / 1024;
        return 0.0;
    };
    const double growth = field("VmHWM:") - base;
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5"); // the peak starts again from now
    base = field("VmRSS:");
    return growth;
}

} // namespace

// A cell of megabytes: the window shows it without laying all of it out, the
// field edits the whole value with keys, and Save writes it back as it is.
TEST_F(GridEditorOnStack, CellOfMegabytesShowsEditsAndSavesWhole)
{
    QElapsedTimer clock;
    clock.start();
    const std::string value = longWords(size_t(32) << 20);
    const QString path = QDir(testsupport::documentsFolder()).filePath(QStringLiteral("long.csv"));
    writeFile(path, QByteArray::fromStdString(value + ",b\n1,2\n"));
    peakMemoryGrowth();
    SpreadsheetViewController* editor = openFile(path, false);
    platform::ScrollView* grid = editor->spreadsheetScrollView();
    const QImage shot = grid->viewport()->grab().toImage();
    // The file is read and its value kept, once each; laid out whole it took
    // some 65 times the value's size.
    EXPECT_LT(peakMemoryGrowth(), 10.0 * 32);
    bool ink = false;
    for (int y = 5; y < 25; ++y)
        for (int x = 5; x < 60; ++x)
            ink = ink || shot.pixelColor(x, y).lightness() < 100;
    EXPECT_TRUE(ink);

    // B1 and back to A1 by mouse, into the field, and the keys a user types.
    auto clickCell = [&](int x) {
        const QPoint point(x, 15);
        QWidget* tile = grid->viewport()->childAt(point);
        ASSERT_TRUE(tile);
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->mapFrom(grid->viewport(), point));
    };
    clickCell(120);
    EXPECT_EQ(editor->editTextField()->text(), QStringLiteral("b"));
    clickCell(40);
    QLineEdit* field = editor->editTextField();
    EXPECT_TRUE(field->text().endsWith(QStringLiteral("report end")));
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    ASSERT_TRUE(field->hasFocus());
    QTest::keyClick(field, Qt::Key_Home);
    QTest::keyClicks(field, QStringLiteral("<"));
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, QStringLiteral("!"));
    QTest::keyClick(field, Qt::Key_Return);
    const std::string edited = "<" + value + "!";
    EXPECT_TRUE(editor->sheet()->cellAtRow(0, 0)->valueUtf8() == edited);

    chooseFromFileMenu(editor, QStringLiteral("Save"));
    ASSERT_TRUE(testsupport::waitFor([&] {
        Context::iCloudQueue().waitUntilIdle();
        return !editor->document()->hasUnsavedChanges();
    }));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    // In the file's own form, whose rows end without a comma.
    EXPECT_TRUE(saved.readAll().toStdString() == edited + ",b\n1,2\n");
    // A bound for a hang only: the whole took about a minute while the field
    // laid out the whole value.
    EXPECT_LT(clock.elapsed(), 60000);
}

namespace {

// What a line edit holding the whole text does with the keys of the cases
// below: the field must do the same to the whole value while it holds a part.
struct FieldModel
{
    QString text;
    qsizetype cursor = 0;
    qsizetype anchor = 0;
    QString clipboard;

    qsizetype low() const { return std::min(cursor, anchor); }
    qsizetype high() const { return std::max(cursor, anchor); }
    // One character back or on: a pair of surrogates is one.
    qsizetype back(qsizetype at) const
    {
        return at >= 2 && text[at - 1].isLowSurrogate() && text[at - 2].isHighSurrogate() ? at - 2 : at - 1;
    }
    qsizetype on(qsizetype at) const { return text[at].isHighSurrogate() ? at + 2 : at + 1; }
    void removeSelection()
    {
        text.remove(low(), high() - low());
        cursor = anchor = low();
    }
    void key(const QString& name)
    {
        const bool selected = cursor != anchor;
        if (name == QLatin1String("Home")) {
            cursor = anchor = 0;
        } else if (name == QLatin1String("End")) {
            cursor = anchor = text.size();
        } else if (name == QLatin1String("Left")) {
            cursor = anchor = back(cursor);
        } else if (name == QLatin1String("Right")) {
            cursor = anchor = on(cursor);
        } else if (name == QLatin1String("Backspace")) {
            if (!selected)
                anchor = back(cursor);
            removeSelection();
        } else if (name == QLatin1String("Delete")) {
            if (!selected)
                anchor = on(cursor);
            removeSelection();
        } else if (name == QLatin1String("Shift+Left")) {
            cursor = back(cursor);
        } else if (name == QLatin1String("Shift+Home")) {
            cursor = 0;
        } else if (name == QLatin1String("Shift+End")) {
            cursor = text.size();
        } else if (name == QLatin1String("Ctrl+A") || name == QLatin1String("Menu select-all")) {
            anchor = 0;
            cursor = text.size();
        } else if (name == QLatin1String("Ctrl+C") || name == QLatin1String("Ctrl+X")
            || name == QLatin1String("Menu edit-cut")) {
            clipboard = text.mid(low(), high() - low());
            if (name != QLatin1String("Ctrl+C"))
                removeSelection();
        } else {
            removeSelection();
            text.insert(cursor, name);
            cursor = anchor = cursor + name.size();
        }
    }
};

void pressKey(QWidget* field, const QString& name)
{
    static const QHash<QString, std::pair<Qt::Key, Qt::KeyboardModifiers>> keys {
        {QStringLiteral("Home"), {Qt::Key_Home, {}}},
        {QStringLiteral("End"), {Qt::Key_End, {}}},
        {QStringLiteral("Left"), {Qt::Key_Left, {}}},
        {QStringLiteral("Right"), {Qt::Key_Right, {}}},
        {QStringLiteral("Backspace"), {Qt::Key_Backspace, {}}},
        {QStringLiteral("Delete"), {Qt::Key_Delete, {}}},
        {QStringLiteral("Shift+Left"), {Qt::Key_Left, Qt::ShiftModifier}},
        {QStringLiteral("Shift+Home"), {Qt::Key_Home, Qt::ShiftModifier}},
        {QStringLiteral("Shift+End"), {Qt::Key_End, Qt::ShiftModifier}},
        {QStringLiteral("Ctrl+A"), {Qt::Key_A, Qt::ControlModifier}},
        {QStringLiteral("Ctrl+C"), {Qt::Key_C, Qt::ControlModifier}},
        {QStringLiteral("Ctrl+X"), {Qt::Key_X, Qt::ControlModifier}},
    };
    if (name.startsWith(QLatin1String("Menu "))) {
        // The command of that name from the field's context menu.
        QContextMenuEvent event(
            QContextMenuEvent::Mouse, field->rect().center(), field->mapToGlobal(field->rect().center()));
        QCoreApplication::sendEvent(field, &event);
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        ASSERT_TRUE(menu);
        auto* command = menu->findChild<QAction*>(name.section(u' ', 1));
        ASSERT_TRUE(command) << name.toStdString();
        command->trigger();
        menu->close();
        return;
    }
    const auto key = keys.constFind(name);
    if (key == keys.constEnd())
        QTest::keyClicks(field, name);
    else
        QTest::keyClick(field, key->first, key->second);
}

} // namespace

// The keys of a field holding a part of a long value act on the whole: going
// past the part's ends, to the value's ends, and selections reaching past it
// typed over, deleted, cut and copied.
TEST_F(GridEditor, KeysInTheFieldActOnTheWholeOfALongValue)
{
    const QString value = QString::fromStdString(longWords(100000));
    struct Case
    {
        const char* name;
        QStringList keys; // "Left*N" repeats a key N times
    };
    const QList<Case> cases {
        {"typed far from the end", {"End", "Left*10000", "Y"}},
        {"deleted back across a part's start", {"Home", "Right*9000", "Backspace*5000", "Z"}},
        {"deleted on across a part's end", {"End", "Left*9000", "Delete*5000", "Z"}},
        {"all typed over", {"Left*20", "Ctrl+A", "Z"}},
        {"all from the start to the cursor deleted", {"End", "Left*3", "Shift+Home", "Delete"}},
        {"all from the cursor to the end cut", {"Home", "Right*2", "Shift+End", "Ctrl+X"}},
        {"all from the cursor to the end typed over", {"Home", "Right*7000", "Shift+End", "Backspace", "!"}},
        {"all copied", {"Ctrl+A", "Ctrl+C", "Home", "<"}},
        {"all but the last characters deleted", {"Ctrl+A", "Shift+Left*3", "Delete"}},
        {"all, then left from its end", {"Home", "Right*9000", "Ctrl+A", "Left", "<"}},
        {"to the start, then right from there", {"Home", "Right*9000", "Shift+Home", "Right", "!"}},
        {"all but the last characters deleted from the middle",
            {"Home", "Right*9000", "Ctrl+A", "Shift+Left*2", "Delete"}},
        {"all, then back to the start: nothing left selected", {"Ctrl+A", "Shift+Home", "Z"}},
        {"all cut from the menu", {"End", "Left*4", "Menu select-all", "Menu edit-cut", "Z"}},
    };
    for (const Case& c : cases) {
        open(QByteArray::fromStdString(value.toStdString()) + ",b\n");
        select(0, 0);
        QLineEdit* field = m_editor->editTextField();
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 5, field->height() / 2));
        FieldModel model {value, value.size(), value.size(), {}};
        for (const QString& key : c.keys) {
            const QString name = key.section(u'*', 0, 0);
            const int times = key.contains(u'*') ? key.section(u'*', 1).toInt() : 1;
            for (int i = 0; i < times; ++i) {
                pressKey(field, name);
                model.key(name);
            }
        }
        QTest::keyClick(field, Qt::Key_Return);
        // Compared, not printed: the values are long.
        EXPECT_TRUE(cell(0, 0).value() == model.text) << c.name;
        if (!model.clipboard.isEmpty()) {
            EXPECT_TRUE(QGuiApplication::clipboard()->text() == model.clipboard) << c.name;
        }
    }
}

// A formula typed in the field takes the cell clicked on as a reference, and
// a text that does not begin with "=" is stored as the click moves on.
TEST_F(GridEditor, ClickedCellJoinsTheFormulaBeingTyped)
{
    open("7,8\n");
    platform::ScrollView* grid = m_editor->spreadsheetScrollView();
    auto clickCell = [&](const QPoint& point) {
        QWidget* tile = grid->viewport()->childAt(point);
        ASSERT_TRUE(tile);
        QTest::mouseClick(tile, Qt::LeftButton, {}, tile->mapFrom(grid->viewport(), point));
    };
    clickCell(QPoint(40, 45)); // A2
    QLineEdit* field = m_editor->editTextField();
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    QTest::keyClicks(field, QStringLiteral("=2*"));
    clickCell(QPoint(120, 15)); // B1
    EXPECT_EQ(field->text(), QStringLiteral("=2*B1"));
    QTest::keyClick(field, Qt::Key_Return);
    EXPECT_EQ(cell(1, 0).value(), QStringLiteral("=2*B1"));
    EXPECT_EQ(cell(1, 0).displayValue(m_sheet.get()).toDouble(), 16);

    clickCell(QPoint(40, 75)); // A3
    QTest::mouseClick(field, Qt::LeftButton, {}, field->rect().center());
    QTest::keyClicks(field, QStringLiteral("2*"));
    clickCell(QPoint(120, 15));
    EXPECT_EQ(cell(2, 0).value(), QStringLiteral("2*"));
    EXPECT_EQ(m_editor->marks().selection.start, Pair(1, 0));
}
