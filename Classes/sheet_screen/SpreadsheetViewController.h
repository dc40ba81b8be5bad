#pragma once

#include <QHash>
#include <QPointF>
#include <QPointer>
#include <QSet>
#include <QTimer>

#include "core_ui/DocumentViewController.h"
#include "sheet_screen/CellField.h"
#include "sheet_screen/SpreadsheetTileController.h"
#include "spreadsheet/GridConstants.h"
#include "spreadsheet/PageNumber.h"
#include "ui/ScrollView.h"

class BoxView;
class Cell;
class ColorPaletteView;
class ColumnHeadingView;
class QKeyEvent;
class QLineEdit;
class RowHeadingView;
class Spreadsheet;
class SpreadsheetView;

namespace platform {
class BarButtonItem;
class Toolbar;
class View;
} // namespace platform

// The sheet editor's screen: a scrolling grid of page tiles with column and
// row heading strips, an edit field for the selected cell, a toolbar of
// editing commands and the File menu. It opens its sheet as the editing
// context's document and tells the user once when the sheet's formatting
// sidecar was damaged and set aside. Its selection, its copied range and the
// size of its pages are its own: a sheet opens with A1 selected and nothing
// copied.
class SpreadsheetViewController : public DocumentViewController, public SpreadsheetTileController
{
    Q_OBJECT
public:
    explicit SpreadsheetViewController(std::shared_ptr<Document> document, QObject* parent = nullptr);
    // The editor leaves the editing context to a fresh one.
    ~SpreadsheetViewController() override;

    void documentUrlChangedTo(const QUrl& url, std::function<void(bool success)> completion) override;

    // The selection and copy marks of the grid screen that shows `sheet`,
    // none when no screen shows it: a sheet printed or exported from its
    // screen shows them as the grid does. Main thread only.
    static GridMarks marksShown(const Spreadsheet& sheet);

    // SpreadsheetTileController
    std::shared_ptr<Spreadsheet> sheet() const override;
    GridMarks& marks() override { return m_marks; }
    CellRange lastSelection() const override { return m_lastMarks.selection; }
    void cellValueUpdate() override;
    void cellSelected() override;
    bool isEditingField() const override;
    QString editFieldText() const override;
    void setEditFieldText(const QString& text) override;
    // Asks the field for the value's first character only.
    bool isEditingFormula() const override;

    CellField* editTextField() const { return m_editTextField; }
    platform::ScrollView* spreadsheetScrollView() const { return m_gridScroll; }
    platform::ScrollView* columnsScrollView() const { return m_columnsScroll; }
    platform::ScrollView* rowsScrollView() const { return m_rowsScroll; }
    platform::BarButtonItem* backButton() const { return m_backButton; }
    platform::Toolbar* toolBar() const { return m_toolBar; }
    ColorPaletteView* foregroundPallet() const { return m_foregroundPallet; }
    ColorPaletteView* backgroundPallet() const { return m_backgroundPallet; }
    // The size of a page: the grid's area less the heading strips.
    QSizeF pageSize() const { return m_pageSize; }
    // The live tiles and strip tiles by page.
    const QHash<Pair, SpreadsheetView*>& spreadsheetViews() const { return m_tiles; }
    const QHash<Pair, ColumnHeadingView*>& columnHeadingViews() const { return m_columnStrips; }
    const QHash<Pair, RowHeadingView*>& rowHeadingViews() const { return m_rowStrips; }

    // Builds the tiles around the page at the grid's offset now (forced
    // builds them even when that page was the last one built).
    void synthesizeViews(bool force);
    // Marks the document and its sidecar changed.
    void spreadsheetUpdated();
    // Redraws every live tile and column strip tile.
    void redrawAll();
    // The pages whose tiles show the selection, the last selection or the
    // last copy mark.
    QSet<Pair> changedPages() const;
    // The names of the toolbar's commands for the current selection, in order.
    QStringList toolbarCommands() const;

    // Editing commands of the toolbar, the field and the palettes.
    void textFieldShouldReturn();
    void fxClicked();
    void formulaSelected(const QString& name);
    // Gives the edit field the keys, the cursor after its text.
    void focusFieldAtEnd();
    void copyClicked();
    void pasteClicked();
    void insertClicked();
    void deleteClicked();
    void growClicked();
    void shrinkClicked();
    void boldClicked();
    void italicClicked();
    void foregroundClicked();
    void backgroundClicked();
    void foregroundChanged(int index);
    void backgroundChanged(int index);
    void decimalLeftClicked();
    void decimalRightClicked();
    void backClicked();
    void saveClicked() override;

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    // A damaged sidecar is told once: when the screen appears with a sheet
    // opened before, or when the screen's own open ends.
    void viewDidAppear(bool animated) override;
    void documentDidChange() override;
    // The field's text goes into its cell first; after a failed Save the
    // grid takes input again.
    bool storeEdits() override;
    void saveFailed() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // A1 selected, nothing copied, no page built.
    void startAtA1();
    // The cell at the selection's anchor, none for whole rows or columns.
    Cell* selectedCell() const;
    // Shows the selected cell's value in the field.
    void showSelectedCell();
    void tellOpenNotice();
    void layoutSubviews();
    void updateToolbar();
    void updatePallet();
    void gridDidScroll();
    // Widens or narrows the row-number strip to the largest row number in view.
    void fitRowHeadings();
    int rowHeadingWidthInView(int gridHeight) const;
    void placeTiles();
    // Where the tile of a page sits in the grid's viewport at its offset now.
    QPoint tilePosition(const Pair& page) const;
    void resizeScrollView();
    // The rows the sheet grows to when the page row pageY is in view.
    int rowsForPage(long long pageY);
    // Has room made in the sheet, on another thread, for the scrolling ahead.
    void makeRoomAhead(std::shared_ptr<Spreadsheet> sheet, double pageHeight);
    void rebuildTiles();
    void redrawChangedCells();
    void showSelectedValue();
    // Moves the selection by a step, or its far corner when extending,
    // storing the edit first, and scrolls the moved cell into view.
    void selectionKey(int dx, int dy, bool extend);
    // The cell a selection key moves from: the far corner when extending.
    Pair movingCorner(bool extend) const;
    // Moves the selection, or its far corner when extending, to a cell.
    void selectionTo(const Pair& cell, bool extend);
    // The first (or last) column of the row holding a value; 0 in an empty row.
    int usedColumnEnd(int row, bool last) const;
    // Page Up or Down: the grid scrolls a page as its scroll view does, and
    // the selection moves the rows scrolled.
    void pageKey(const QKeyEvent& key, bool extend);
    void scrollToCell(const Pair& cell);
    // Keys: those the grid and the field answer, and what they do.
    bool takesKey(const QKeyEvent& key, bool inField) const;
    bool handleKey(const QKeyEvent& key, bool inField);
    void focusGrid();
    // Opens the field on the selected cell with `text` typed.
    void startEditing(const QString& text);
    // Puts the cell's value back in the field and leaves it.
    void dropEdit();
    // Presses the toolbar's command of that name, when the toolbar shows it.
    bool triggerCommand(const QString& name);
    // Every cell of the selection, in the order the formatting commands visit them.
    void forEachSelectedCell(const std::function<void(class Cell&)>& visit);
    void toggleFontStyle(bool (Cell::*has)() const, void (Cell::*set)(bool));
    // Widens (or narrows) the chosen whole columns by `delta` points.
    void resizeSelectedColumns(int delta);
    // Draws restyled cells anew and tells the toolbar and the document.
    void cellsRestyled();
    // The end of a command that changed cells: formulas recomputed, tiles
    // redrawn, the selection refreshed and the document marked changed.
    void cellsChanged();
    // Tells the user that a command was refused: it would have moved values
    // past the last column.
    void tellColumnsFull();

    platform::View* m_root = nullptr;
    QPointer<platform::ScrollView> m_gridScroll; // dies with the view, which may go first
    platform::ScrollView* m_columnsScroll = nullptr;
    platform::ScrollView* m_rowsScroll = nullptr;
    BoxView* m_box = nullptr;
    CellField* m_editTextField = nullptr;
    platform::Toolbar* m_toolBar = nullptr;
    ColorPaletteView* m_foregroundPallet = nullptr;
    ColorPaletteView* m_backgroundPallet = nullptr;
    platform::BarButtonItem* m_backButton = nullptr;
    QHash<Pair, SpreadsheetView*> m_tiles;
    QHash<Pair, ColumnHeadingView*> m_columnStrips;
    QHash<Pair, RowHeadingView*> m_rowStrips;
    GridMarks m_marks;
    // The marks as the screen last acted on them, for redrawing what changed.
    GridMarks m_lastMarks;
    PageNumber m_lastPage {-1, -1};
    QSizeF m_pageSize;
    QTimer m_synthesisTimer;
    bool m_fieldEditing = false;
    // A page key is passed on to the scroll view.
    bool m_paging = false;
    bool m_focusFieldOnAppear = false;
    // The copy mark came from Control+X: pasting moves the cells.
    bool m_cutPending = false;
    bool m_makingRoom = false;
    int m_rowHeadingWidth = grid::rowHeadingWidth;
    // From Save on the grid takes no input.
    bool m_inputClosed = false;
};
