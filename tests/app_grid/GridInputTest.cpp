// The sheet editor as a desktop user reaches it: a CSV file opened in the
// main window, then mouse and key events sent to the window at the places
// where the grid, its heading strips, its edit field and its toolbar show.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include "AppDelegateTestSupport.h"
#include "app/MainViewController.h"
#include "core/Configuration.h"
#include "core/Directory.h"
#include "sheet_screen/FormulaViewController.h"
#include "sheet_screen/HeadingStrip.h"
#include "sheet_screen/SpreadsheetViewController.h"
#include "spreadsheet/Cell.h"
#include "spreadsheet/ColumnDefinition.h"
#include "spreadsheet/GridConstants.h"
#include "spreadsheet/Spreadsheet.h"
#include "support/ScrollBars.h"
#include "support/TestEnvironment.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/BarButtonItem.h"
#include "ui/ScrollView.h"
#include "ui/Toolbar.h"
#include "ui/Window.h"

namespace {

constexpr int rowH = grid::defaultRowHeight;

class GridInput : public AppDelegateTest
{
protected:
    // Opens the CSV text as Sheet.csv in the main window's sheet editor.
    void open(const QByteArray& csv)
    {
        Configuration::current().setUsedICloudBefore(true); // no storage question over the window
        QDir().mkpath(Directory::homeDirectory());
        m_path = Directory::homeDirectory() + QStringLiteral("/Sheet.csv");
        QFile file(m_path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(csv);
        file.close();
        launch();
        QWidget* window = delegate->window();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window));
        delegate->showOpenedFile(QUrl::fromLocalFile(m_path));
        ASSERT_TRUE(testsupport::waitFor([&] {
            m_editor = qobject_cast<SpreadsheetViewController*>(topScreen());
            return m_editor && m_editor->sheet();
        }));
        QCoreApplication::processEvents();
    }

    QWindow* window() const { return delegate->window()->windowHandle(); }
    Spreadsheet& sheet() const { return *m_editor->sheet(); }
    QString value(int row, int column) const
    {
        Cell* cell = sheet().existingCell(row, column);
        return cell ? cell->value() : QString();
    }
    std::optional<Pair> anchor() const { return m_editor->marks().selection.start; }
    std::optional<Pair> far() const { return m_editor->marks().selection.end; }
    QLineEdit* field() const { return m_editor->editTextField(); }
    platform::ScrollView* grid() const { return m_editor->spreadsheetScrollView(); }

    void clickAt(QWidget* widget, const QPoint& point, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::mouseClick(window(), Qt::LeftButton, modifiers, widget->mapTo(delegate->window(), point));
        QCoreApplication::processEvents();
    }
    // The centre of a cell in the grid's viewport, at the offset now.
    QPoint cellPoint(int column, int row) const
    {
        const ColumnDefinition definition = sheet().columnDefinition(column);
        const QPointF offset = grid()->contentOffset();
        return QPoint(int(definition.absoluteX() + definition.width() / 2 - offset.x()),
            int(row * rowH + rowH / 2 - offset.y()));
    }
    void clickCell(int column, int row, Qt::KeyboardModifiers modifiers = {})
    {
        clickAt(grid()->viewport(), cellPoint(column, row), modifiers);
    }
    void clickColumnHeading(int column, Qt::KeyboardModifiers modifiers = {})
    {
        clickAt(
            m_editor->columnsScrollView()->viewport(), QPoint(cellPoint(column, 0).x(), rowH / 2), modifiers);
    }
    void clickRowHeading(int row, Qt::KeyboardModifiers modifiers = {})
    {
        clickAt(m_editor->rowsScrollView()->viewport(), QPoint(10, cellPoint(0, row).y()), modifiers);
    }
    void clickToolbar(const QString& name)
    {
        auto* item = m_editor->toolBar()->findChild<platform::BarButtonItem*>(name);
        ASSERT_TRUE(item) << name.toStdString();
        QWidget* button = m_editor->toolBar()->widgetForItem(item);
        ASSERT_TRUE(button) << name.toStdString();
        clickAt(button, button->rect().center());
    }
    void press(Qt::Key key, Qt::KeyboardModifiers modifiers = {})
    {
        QTest::keyClick(window(), key, modifiers);
        QCoreApplication::processEvents();
    }
    void type(const QString& text)
    {
        for (QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
        QCoreApplication::processEvents();
    }
    // Whether the cell lies whole inside the grid's viewport.
    bool inView(int column, int row) const
    {
        const ColumnDefinition definition = sheet().columnDefinition(column);
        const QPointF offset = grid()->contentOffset();
        const QRectF cell(
            definition.absoluteX() - offset.x(), row * rowH - offset.y(), definition.width(), rowH);
        return QRectF(grid()->viewport()->rect()).contains(cell);
    }
    QString savedText() const
    {
        QFile file(m_path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    void saveFromFileMenu()
    {
        m_editor->backButton()->trigger();
        const QList<platform::ActionSheet*> sheets = platform::ActionSheet::visibleSheets();
        ASSERT_FALSE(sheets.isEmpty());
        ASSERT_TRUE(sheets.last()->pressButton(localized("Save")));
        ASSERT_TRUE(testsupport::waitFor([&] { return topScreen() != m_editor; }));
    }

    QString m_path;
    SpreadsheetViewController* m_editor = nullptr;
};

} // namespace

TEST_F(GridInput, ArrowsMoveTheSelectionAndScrollItIntoView)
{
    open("a,b\n");
    clickCell(1, 1);
    ASSERT_EQ(anchor(), Pair(1, 1));
    const int rowsInView = grid()->viewport()->height() / rowH;
    for (int i = 0; i < rowsInView + 5; ++i)
        press(Qt::Key_Down);
    EXPECT_EQ(anchor(), Pair(1, 1 + rowsInView + 5));
    EXPECT_TRUE(inView(1, 1 + rowsInView + 5));
    for (int i = 0; i < 12; ++i)
        press(Qt::Key_Right);
    EXPECT_EQ(anchor(), Pair(13, 1 + rowsInView + 5));
    EXPECT_TRUE(inView(13, 1 + rowsInView + 5));
    // Shift spans, and the far corner is brought into view.
    press(Qt::Key_Down, Qt::ShiftModifier);
    press(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(anchor(), Pair(13, 1 + rowsInView + 5));
    EXPECT_EQ(far(), Pair(13, 1 + rowsInView + 7));
    EXPECT_TRUE(inView(13, 1 + rowsInView + 7));
    for (int i = 0; i < rowsInView + 20; ++i)
        press(Qt::Key_Up);
    EXPECT_EQ(anchor(), Pair(13, 0));
    EXPECT_EQ(grid()->contentOffset().y(), 0);
    // The tiles in view show the selection: it was drawn where it now is.
    const QImage shot = grid()->viewport()->grab().toImage();
    const QPoint mark = cellPoint(13, 0);
    EXPECT_EQ(shot.pixelColor(mark.x(), mark.y()), QColor(255, 223, 255));
}

// The navigation keys of a spreadsheet: F2 edits the cell's text at its end,
// Home and End go to the row's first and last value, Control with them to
// A1 and the last cell used, Page Up and Down move the selection a screen.
TEST_F(GridInput, NavigationKeysMoveTheSelectionAsASpreadsheetDoes)
{
    open(",name,,x\nq\n,,,,,w,\n");
    const int page = grid()->viewport()->height() / rowH;
    struct Case
    {
        const char* name;
        Pair from;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        Pair expected;
    };
    const Case cases[] = {
        {"Home", {3, 0}, Qt::Key_Home, {}, {1, 0}},
        {"End", {0, 0}, Qt::Key_End, {}, {3, 0}},
        {"End in a row of one value", {0, 2}, Qt::Key_End, {}, {5, 2}},
        {"Ctrl+Home", {5, 2}, Qt::Key_Home, Qt::ControlModifier, {0, 0}},
        {"Ctrl+End", {0, 0}, Qt::Key_End, Qt::ControlModifier, {5, 2}},
        {"Page Down", {1, 1}, Qt::Key_PageDown, {}, {1, 1 + page}},
        {"Page Up at the top", {1, 1}, Qt::Key_PageUp, {}, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        grid()->setContentOffset(QPointF(0, 0));
        clickCell(c.from.x(), c.from.y());
        ASSERT_EQ(anchor(), c.from);
        press(c.key, c.modifiers);
        EXPECT_EQ(anchor(), c.expected);
        EXPECT_TRUE(inView(c.expected.x(), c.expected.y()));
    }
    // Page Down and Up again: the selection keeps its place on the screen.
    clickCell(2, 3);
    const QPoint shown = cellPoint(2, 3);
    press(Qt::Key_PageDown);
    press(Qt::Key_PageDown);
    ASSERT_EQ(anchor()->x(), 2);
    EXPECT_GE(anchor()->y(), 3 + 2 * (page - 1));
    EXPECT_TRUE(inView(2, anchor()->y()));
    press(Qt::Key_PageUp);
    press(Qt::Key_PageUp);
    EXPECT_EQ(anchor(), Pair(2, 3));
    EXPECT_EQ(cellPoint(2, 3), shown);

    // F2 edits the text where it ends; Enter stores it.
    clickCell(1, 0);
    press(Qt::Key_F2);
    type("X");
    press(Qt::Key_Return);
    EXPECT_EQ(value(0, 1), QStringLiteral("nameX"));
    EXPECT_EQ(anchor(), Pair(1, 1));
}

TEST_F(GridInput, TypingEditsTheSelectedCellAndEnterOrTabStoresAndMoves)
{
    open("a,b\nc,d\n");
    clickCell(0, 0);
    type("42");
    EXPECT_EQ(field()->text(), QStringLiteral("42"));
    EXPECT_TRUE(field()->hasFocus());
    press(Qt::Key_Tab);
    EXPECT_EQ(value(0, 0), QStringLiteral("42"));
    EXPECT_EQ(anchor(), Pair(1, 0));
    type("x");
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(value(0, 1), QStringLiteral("x"));
    EXPECT_EQ(anchor(), Pair(0, 0));
    type("7");
    press(Qt::Key_Return);
    EXPECT_EQ(value(0, 0), QStringLiteral("7"));
    EXPECT_EQ(anchor(), Pair(0, 1));
    press(Qt::Key_Return, Qt::ShiftModifier);
    EXPECT_EQ(anchor(), Pair(0, 0));
    // Keys go on moving the selection once the edit is stored.
    press(Qt::Key_Right);
    EXPECT_EQ(anchor(), Pair(1, 0));
    EXPECT_EQ(field()->text(), QStringLiteral("x"));

    // A click into the field edits the cell's text where it stands; Enter
    // stores it.
    clickCell(1, 1);
    clickAt(field(), QPoint(field()->width() / 2, field()->height() / 2));
    QTest::keyClick(window(), Qt::Key_End);
    type("ay");
    press(Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(value(1, 1), QStringLiteral("day"));
    EXPECT_EQ(anchor(), Pair(1, 2));
    EXPECT_TRUE(sheet().hasUnsavedChanges());
}

TEST_F(GridInput, EscapeDropsTheEditAndDeleteClearsAsTheToolbarDoes)
{
    open("a,b,c\n1,2,3\n");
    clickCell(1, 0);
    type("zzz");
    EXPECT_EQ(field()->text(), QStringLiteral("zzz"));
    press(Qt::Key_Escape);
    EXPECT_EQ(field()->text(), QStringLiteral("b"));
    EXPECT_EQ(value(0, 1), QStringLiteral("b"));
    EXPECT_FALSE(sheet().hasUnsavedChanges());
    // The screen stays, and the keys reach the grid again.
    EXPECT_EQ(topScreen(), m_editor);
    press(Qt::Key_Down);
    EXPECT_EQ(anchor(), Pair(1, 1));

    // The same from a click into the field.
    clickAt(field(), QPoint(field()->width() / 2, field()->height() / 2));
    type("99");
    press(Qt::Key_Escape);
    EXPECT_EQ(value(1, 1), QStringLiteral("2"));
    EXPECT_EQ(field()->text(), QStringLiteral("2"));
    EXPECT_EQ(topScreen(), m_editor);

    press(Qt::Key_Delete);
    EXPECT_EQ(value(1, 1), QString());
    EXPECT_TRUE(sheet().hasUnsavedChanges());
    // Whole columns go as the toolbar's Delete takes them.
    clickColumnHeading(0);
    press(Qt::Key_Delete);
    EXPECT_EQ(value(0, 0), QStringLiteral("b"));
    EXPECT_EQ(value(1, 1), QStringLiteral("3"));
}

TEST_F(GridInput, ControlBAndControlIAreTheToolbarsBoldAndItalic)
{
    open("a,b\n1,2\n");
    clickCell(1, 1);
    press(Qt::Key_B, Qt::ControlModifier);
    EXPECT_TRUE(sheet().existingCell(1, 1)->isBoldFont());
    press(Qt::Key_I, Qt::ControlModifier);
    EXPECT_TRUE(sheet().existingCell(1, 1)->isItalicFont());
    press(Qt::Key_B, Qt::ControlModifier);
    EXPECT_FALSE(sheet().existingCell(1, 1)->isBoldFont());
    // While typing: the text is stored first, as the button stores it.
    clickCell(0, 1);
    type("5");
    press(Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(value(1, 0), QStringLiteral("5"));
    EXPECT_TRUE(sheet().existingCell(1, 0)->isBoldFont());
    // Whole columns have no italic on the toolbar: Control+I does nothing.
    clickColumnHeading(0);
    press(Qt::Key_I, Qt::ControlModifier);
    EXPECT_FALSE(sheet().existingCell(0, 0)->isItalicFont());
    press(Qt::Key_B, Qt::ControlModifier);
    EXPECT_FALSE(sheet().existingCell(1, 0)->isBoldFont());
}

TEST_F(GridInput, TheEditFieldFitsTheBar)
{
    QByteArray longValue(400, 'w');
    open(longValue + "\n");
    clickCell(0, 0);
    QWidget* main = delegate->window();
    const QRect placed(field()->mapTo(main, QPoint(0, 0)), field()->size());
    EXPECT_LE(placed.right(), main->width() - 1);
    EXPECT_GE(placed.left(), 0);
    // It takes the bar's room right of the File button.
    EXPECT_GT(placed.width(), main->width() / 2);
    EXPECT_EQ(field()->text().size(), 400);
}

TEST_F(GridInput, ShiftClickOnTheHeadingsExtendsTheSelection)
{
    open("1,2,3,4,5,6\n1,2,3,4,5,6\n1,2,3,4,5,6\n1,2,3,4,5,6\n1,2,3,4,5,6\n");
    clickColumnHeading(1);
    clickColumnHeading(3, Qt::ShiftModifier);
    EXPECT_EQ(anchor(), Pair(1, -1));
    EXPECT_EQ(far(), Pair(3, -1));
    clickColumnHeading(0, Qt::ShiftModifier);
    EXPECT_EQ(anchor(), Pair(0, -1));
    EXPECT_EQ(far(), Pair(1, -1));

    clickRowHeading(1);
    clickRowHeading(4, Qt::ShiftModifier);
    EXPECT_EQ(anchor(), Pair(-1, 1));
    EXPECT_EQ(far(), Pair(-1, 4));

    // From a cell: the columns from the cell's on.
    clickCell(2, 3);
    clickColumnHeading(4, Qt::ShiftModifier);
    EXPECT_EQ(anchor(), Pair(2, -1));
    EXPECT_EQ(far(), Pair(4, -1));
    // The toolbar follows: grow widens all three.
    clickToolbar(QStringLiteral("grow"));
    for (int c = 2; c <= 4; ++c)
        EXPECT_EQ(sheet().columnDefinition(c).width(), 130) << c;
    EXPECT_EQ(sheet().columnDefinition(5).width(), 100);
}

TEST_F(GridInput, TheRowNumbersWidenToTheLargestNumberInView)
{
    QByteArray csv;
    for (int r = 1; r <= 1100; ++r)
        csv += QByteArray::number(r) + "\n";
    open(csv);
    QWidget* strip = m_editor->rowsScrollView();
    EXPECT_EQ(strip->width(), grid::rowHeadingWidth);
    // The slider of the grid's scroll bar dragged to its end.
    QScrollBar* bar = grid()->verticalScrollBar();
    const QRect slider = testsupport::sliderRect(bar);
    ASSERT_TRUE(slider.isValid());
    QWidget* main = delegate->window();
    QTest::mousePress(window(), Qt::LeftButton, {}, bar->mapTo(main, slider.center()));
    QTest::mouseMove(window(), bar->mapTo(main, QPoint(slider.center().x(), bar->height() - 1)));
    QTest::mouseRelease(
        window(), Qt::LeftButton, {}, bar->mapTo(main, QPoint(slider.center().x(), bar->height() - 1)));
    QCoreApplication::processEvents();
    const double bottom = grid()->contentOffset().y() + grid()->viewport()->height();
    const int lastRow = int(std::ceil(bottom / rowH));
    ASSERT_GE(lastRow, 1000);
    // The largest number in view fits its label, and the grid and the
    // column strip start where the strip ends.
    const QFontMetricsF metrics(HeadingStrip::labelFont());
    EXPECT_LE(metrics.horizontalAdvance(QString::number(lastRow)), strip->width() - 2 * grid::paddingLeft);
    EXPECT_EQ(grid()->x(), strip->width());
    EXPECT_EQ(m_editor->columnsScrollView()->x(), strip->width());
    // The cells stay where they were: a click selects the cell under it.
    clickCell(0, lastRow - 2);
    EXPECT_EQ(anchor(), Pair(0, lastRow - 2));
    EXPECT_EQ(field()->text(), QString::number(lastRow - 1));

    // Back at the top, three digits: the standard width.
    for (int i = 0; i < 3; ++i)
        press(Qt::Key_Up);
    grid()->setContentOffset(QPointF(0, 0));
    QCoreApplication::processEvents();
    EXPECT_EQ(strip->width(), grid::rowHeadingWidth);
}

TEST_F(GridInput, PagingPastTheEndGrowsTheSheetAndSavesOnlyTheRowsWithValues)
{
    QByteArray csv;
    for (int r = 1; r <= 2000; ++r)
        csv += QByteArray::number(r) + "\n";
    open(csv);
    // Room for the scrolling ahead is made on another thread; it adds no row.
    ASSERT_TRUE(testsupport::waitFor([&] { return sheet().rowCapacity() > 3000; }));
    EXPECT_EQ(sheet().rowCount(), 2000);

    // Page Down on the grid until the sheet grows past the file's rows.
    clickCell(0, 0);
    const int rootHeight = m_editor->view()->height();
    const double pageHeight = m_editor->pageSize().height();
    auto grownTo = [&] {
        const int page = int(std::lround(grid()->contentOffset().y() / pageHeight));
        return (page + grid::pageScopeHeight + 2) * rootHeight / rowH;
    };
    for (int i = 0; i < 500 && sheet().rowCount() == 2000; ++i)
        press(Qt::Key_PageDown);
    ASSERT_GT(sheet().rowCount(), 2000);
    EXPECT_EQ(sheet().rowCount(), grownTo());
    // The rows kept their cells when they moved into the room: the top row
    // in view, one of the file's, shows its value.
    const int topRow = int(std::ceil(grid()->contentOffset().y() / rowH));
    ASSERT_LT(topRow, 2000);
    clickCell(0, topRow);
    EXPECT_EQ(field()->text(), QString::number(topRow + 1));
    EXPECT_EQ(value(1999, 0), QStringLiteral("2000"));

    // On past the end: the sheet grows with every page, as before.
    const int grown = sheet().rowCount();
    for (int i = 0; i < 5; ++i)
        press(Qt::Key_PageDown);
    EXPECT_GT(sheet().rowCount(), grown);
    EXPECT_EQ(sheet().rowCount(), grownTo());

    saveFromFileMenu();
    EXPECT_EQ(savedText(), QString::fromLatin1(csv));
}

TEST_F(GridInput, ACellTextLongerThanTheFieldsDefaultLimitIsSavedWhole)
{
    const QByteArray text(40000, 'q');
    open("a," + text + "\n");
    clickCell(1, 0);
    // Whole in the field, which holds a value this long a part at a time.
    EXPECT_EQ(m_editor->editTextField()->wholeText().size(), 40000);
    clickCell(0, 0);
    saveFromFileMenu();
    EXPECT_EQ(savedText(), QString::fromLatin1("a," + text + "\n"));
}

TEST_F(GridInput, ClicksWhileAFormulaIsTypedAddReferencesAndStoreNothing)
{
    open("1,2\n3,4\n");
    clickCell(2, 4);
    type("=SUM(");
    clickCell(0, 0);
    clickCell(1, 1);
    EXPECT_EQ(field()->text(), QStringLiteral("=SUM(A1:B2"));
    EXPECT_EQ(value(4, 2), QString());
    EXPECT_FALSE(sheet().hasUnsavedChanges());
    EXPECT_EQ(anchor(), Pair(2, 4));
    // Typing goes on in the field, and Enter stores the whole formula.
    type(")");
    press(Qt::Key_Return);
    EXPECT_EQ(value(4, 2), QStringLiteral("=SUM(A1:B2)"));
    EXPECT_EQ(sheet().existingCell(4, 2)->displayValue(&sheet()).toDouble(), 10);
}

TEST_F(GridInput, ColumnsMovePastIUOnlyWhenNoValueWouldLeaveTheSheet)
{
    // 254 columns in use (A to IT), and a value in IU cleared.
    QByteArray row;
    for (int c = 0; c < 254; ++c)
        row += QByteArray::number(c) + ",";
    open(row + "\n" + row + "last\n");
    auto alerts = [] {
        QStringList messages;
        for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
            messages.append(alert->message());
        return messages;
    };
    auto dismissAlerts = [] {
        for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
            alert->pressButton(localized("Ok"));
        QCoreApplication::processEvents();
    };
    const QString refused = localized("This would move values past column IU, the last column of the sheet.");
    sheet().cellAtRow(1, 254)->setValue(QString());
    ASSERT_FALSE(sheet().holdsValueInColumns(254, 254));

    // One column inserted: IU is empty, so nothing leaves.
    clickColumnHeading(1);
    clickToolbar(QStringLiteral("insert"));
    EXPECT_TRUE(alerts().isEmpty());
    EXPECT_EQ(value(0, 2), QStringLiteral("1"));
    EXPECT_EQ(value(0, 254), QStringLiteral("253"));
    // Now IU holds a value: a second insert is refused, and told.
    clickToolbar(QStringLiteral("insert"));
    EXPECT_EQ(alerts(), QStringList {refused});
    dismissAlerts();
    EXPECT_EQ(value(0, 254), QStringLiteral("253"));
    EXPECT_EQ(value(0, 1), QString());

    // Three columns pasted would push IU's value and the two before it past IU.
    clickColumnHeading(2);
    clickColumnHeading(4, Qt::ShiftModifier);
    clickToolbar(QStringLiteral("copy"));
    clickColumnHeading(0);
    clickToolbar(QStringLiteral("paste"));
    EXPECT_EQ(alerts(), QStringList {refused});
    dismissAlerts();
    EXPECT_EQ(value(0, 0), QStringLiteral("0"));
    EXPECT_EQ(value(0, 254), QStringLiteral("253"));
    EXPECT_FALSE(sheet().holdsValueInColumns(255, 1000));
}

TEST_F(GridInput, ARangePastedAcrossIUIsTakenWhenWhatFallsPastIsEmpty)
{
    // The first row reaches IU, so the grid scrolls that far.
    open("1,2" + QByteArray(253, ',') + "\n4,5,6\n");
    auto alerts = [] { return platform::AlertView::visibleAlerts().size(); };
    // A1:C1 (C1 empty) onto IT1: the empty cell falls past IU.
    clickCell(0, 0);
    clickCell(2, 0, Qt::ShiftModifier);
    clickToolbar(QStringLiteral("copy"));
    grid()->setContentOffset(QPointF(grid()->maximumContentOffset().x(), 0));
    QCoreApplication::processEvents();
    m_editor->synthesizeViews(false);
    clickCell(253, 0);
    ASSERT_EQ(anchor(), Pair(253, 0));
    clickToolbar(QStringLiteral("paste"));
    EXPECT_EQ(alerts(), 0);
    EXPECT_EQ(value(0, 253), QStringLiteral("1"));
    EXPECT_EQ(value(0, 254), QStringLiteral("2"));
    // A2:C2 holds a value in C2: refused, and told.
    grid()->setContentOffset(QPointF(0, 0));
    QCoreApplication::processEvents();
    clickCell(0, 1);
    clickCell(2, 1, Qt::ShiftModifier);
    clickToolbar(QStringLiteral("copy"));
    grid()->setContentOffset(QPointF(grid()->maximumContentOffset().x(), 0));
    QCoreApplication::processEvents();
    clickCell(253, 1);
    clickToolbar(QStringLiteral("paste"));
    EXPECT_EQ(alerts(), 1);
    EXPECT_EQ(value(1, 253), QString());
}

TEST_F(GridInput, TheFormulaWizardsUseLeavesTheCursorInTheField)
{
    open("1,2\n");
    clickCell(0, 1);
    clickToolbar(QStringLiteral("fx"));
    FormulaViewController* wizard = nullptr;
    ASSERT_TRUE(
        testsupport::waitFor([&] { return wizard = qobject_cast<FormulaViewController*>(topScreen()); }));
    QListWidget* list = wizard->formulaTableView();
    const QList<QListWidgetItem*> found = list->findItems(QStringLiteral("SUM"), Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1);
    list->scrollToItem(found.first());
    QCoreApplication::processEvents();
    clickAt(list->viewport(), list->visualItemRect(found.first()).center());
    QPushButton* use = nullptr;
    ASSERT_TRUE(testsupport::waitFor([&] {
        use = list->findChild<QPushButton*>();
        return use && use->isVisible() && use->height() > 0
            && list->viewport()->rect().contains(
                use->geometry().translated(use->parentWidget()->mapTo(list->viewport(), QPoint())));
    }));
    clickAt(use, use->rect().center());
    ASSERT_TRUE(testsupport::waitFor([&] { return topScreen() == m_editor; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(field()->text(), QStringLiteral("=SUM("));
    EXPECT_TRUE(field()->hasFocus());
    // Typing goes on after the name, and Enter stores the whole formula.
    type("A1:B1)");
    press(Qt::Key_Return);
    EXPECT_EQ(value(1, 0), QStringLiteral("=SUM(A1:B1)"));
    EXPECT_EQ(sheet().existingCell(1, 0)->displayValue(&sheet()).toDouble(), 3);
}

// Control+C, Control+X and Control+V on the grid do what the toolbar's Copy
// and Paste do, Control+X taking the cells away where they are pasted.
TEST_F(GridInput, ClipboardKeysCopyCutAndPasteTheSelectedCells)
{
    open("1,2,=A1+B1\n,,\n");
    // A1:C1 copied with Control+C and pasted at A2: the formula follows.
    clickCell(0, 0);
    clickCell(2, 0, Qt::ShiftModifier);
    press(Qt::Key_C, Qt::ControlModifier);
    clickCell(0, 1);
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(value(1, 0), QStringLiteral("1"));
    EXPECT_EQ(value(1, 1), QStringLiteral("2"));
    EXPECT_EQ(value(1, 2), QStringLiteral("=A2+B2"));
    EXPECT_EQ(value(0, 0), QStringLiteral("1"));

    // A2:B2 cut and pasted at A4: moved.
    clickCell(0, 1);
    clickCell(1, 1, Qt::ShiftModifier);
    press(Qt::Key_X, Qt::ControlModifier);
    clickCell(0, 3);
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(value(3, 0), QStringLiteral("1"));
    EXPECT_EQ(value(3, 1), QStringLiteral("2"));
    EXPECT_EQ(value(1, 0), QString());
    EXPECT_EQ(value(1, 1), QString());
    EXPECT_TRUE(sheet().hasUnsavedChanges());

    // While a cell is being typed in, the keys are the field's own.
    clickCell(4, 4);
    type("ab");
    press(Qt::Key_A, Qt::ControlModifier);
    press(Qt::Key_C, Qt::ControlModifier);
    press(Qt::Key_End);
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(field()->text(), QStringLiteral("abab"));
}

// Ctrl+S in the middle of typing stores the cell, writes the file and keeps
// the editor and its selection; the menu's Save still leaves.
TEST_F(GridInput, ControlSSavesAndStaysOnTheSheet)
{
    open("a,b\nc,d\n");
    clickCell(1, 1);
    type("9");
    press(Qt::Key_S, Qt::ControlModifier);
    EXPECT_EQ(savedText(), QStringLiteral("a,b\nc,9\n"));
    EXPECT_EQ(topScreen(), m_editor);
    EXPECT_EQ(anchor(), Pair(1, 1));
    EXPECT_FALSE(sheet().hasUnsavedChanges());

    // Editing goes on in the same sheet.
    clickCell(0, 0);
    type("z");
    press(Qt::Key_Return);
    EXPECT_EQ(value(0, 0), QStringLiteral("z"));
    saveFromFileMenu();
    EXPECT_EQ(savedText(), QStringLiteral("z,b\nc,9\n"));
}

// Another program replaces the open sheet: Ctrl+S asks before writing over
// it, and a Cancel leaves that program's file, and no half of a save, alone.
TEST_F(GridInput, ASaveOverAnotherProgramsChangeAsksFirst)
{
    open("a,b\nc,d\n");
    clickCell(1, 1);
    type("9");
    const testsupport::ProgramRun run = testsupport::runProgram(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import os, sys\nopen(sys.argv[1] + '.new', 'w').write('theirs\\n')\n"
                           "os.replace(sys.argv[1] + '.new', sys.argv[1])"),
            m_path});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    const QStringList before = QDir(QFileInfo(m_path).path()).entryList(QDir::Files | QDir::Hidden);
    press(Qt::Key_S, Qt::ControlModifier);
    ASSERT_TRUE(testsupport::waitFor([] { return !platform::AlertView::visibleAlerts().isEmpty(); }));
    platform::AlertView* alert = platform::AlertView::visibleAlerts().first();
    EXPECT_EQ(alert->title(), QStringLiteral("“Sheet.csv” was changed by another program."));
    ASSERT_TRUE(alert->pressButton(localized("Cancel")));
    EXPECT_EQ(topScreen(), m_editor);
    EXPECT_EQ(savedText(), QStringLiteral("theirs\n"));
    EXPECT_EQ(QDir(QFileInfo(m_path).path()).entryList(QDir::Files | QDir::Hidden), before);
    EXPECT_TRUE(sheet().hasUnsavedChanges());
}

// A sheet made while this one is edited (a share activity or an import opens
// one) leaves the grid's selection and copied cells as they were.
TEST_F(GridInput, ASheetOpenedElsewhereLeavesTheSelectionAndTheCopy)
{
    open("1,2\n3,4\n");
    clickCell(1, 1); // B2
    press(Qt::Key_C, Qt::ControlModifier);
    clickCell(3, 3); // D4
    const auto other = std::make_shared<Spreadsheet>(
        QUrl::fromLocalFile(Directory::homeDirectory() + QStringLiteral("/Other.csv")));
    EXPECT_EQ(anchor(), Pair(3, 3));
    press(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(value(3, 3), QStringLiteral("4"));
}
