/*
 * The grid screen of a spreadsheet document. It lays out a corner box, column and row heading
 * strips, a scrolling grid of page tiles, a toolbar and two colour palettes, and keeps the
 * selection and clipboard marks that tiles read through marksShown. Scrolling moves the built
 * tiles at once; a zero-interval timer then runs synthesizeViews, which keeps the pages within
 * scope of the one in view, reuses views that left it, and grows the sheet ahead. Typed text lives
 * in the title's CellField until cellValueUpdate stores it into the anchor cell, which every
 * command, key and selection move does before the field is refreshed from the cell. Once saving or
 * discarding starts, m_inputClosed refuses further edits; saveFailed reopens input.
 */
#include "SpreadsheetViewController.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <optional>

#include <QCoreApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>

#include "core/Context.h"
#include "core/Localization.h"
#include "core_ui/ColorPaletteView.h"
#include "document/Document.h"
#include "foundation/DispatchQueue.h"
#include "foundation/MainHandBack.h"
#include "sheet_screen/BoxView.h"
#include "sheet_screen/CellField.h"
#include "sheet_screen/ColumnHeadingView.h"
#include "sheet_screen/FormulaViewController.h"
#include "sheet_screen/RowHeadingView.h"
#include "sheet_screen/SpreadsheetView.h"
#include "spreadsheet/Cell.h"
#include "spreadsheet/ColumnDefinition.h"
#include "spreadsheet/GridConstants.h"
#include "spreadsheet/Spreadsheet.h"
#include "spreadsheet/SpreadsheetMetadata.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/BarButtonItem.h"
#include "ui/NavigationController.h"
#include "ui/NavigationItem.h"
#include "ui/ScrollView.h"
#include "ui/Toolbar.h"
#include "ui/View.h"

namespace {

// Height in pixels of the toolbar, which layoutSubviews places along the bottom edge of the root
// view.
constexpr int toolbarHeight = 36;
// Pages kept on each side of the page in view, across and down. synthesizeViews also rebuilds only
// once the page in view is this many pages or more from the page where it last built.
constexpr int scopeWidth = grid::pageScopeWidth;
constexpr int scopeHeight = grid::pageScopeHeight;

bool wholeColumns(const std::optional<Pair>& anchor)
{
    // An anchor with a negative row and a column of 0 or more stands for whole columns, as a
    // column heading selects them; for example (2, -1) is all of column 2.
    return anchor && anchor->y() < 0 && anchor->x() >= 0;
}

bool wholeRows(const std::optional<Pair>& anchor)
{
    // The mirror case: a negative column and a row of 0 or more is a whole-row selection, such as
    // (-1, 4) for all of row 4.
    return anchor && anchor->x() < 0 && anchor->y() >= 0;
}

// The page at a grid offset, each quotient to the nearest whole number.
PageNumber pageAtOffset(const QPointF& offset, const QSizeF& page)
{
    // std::lround rounds halves away from zero: an x offset of 1500 on pages 1000 wide gives 1.5,
    // so page 2. A page size of zero or less gives page 0 instead of dividing by it.
    auto nearest = [](double value, double size) { return size > 0 ? int(std::lround(value / size)) : 0; };
    return PageNumber(nearest(offset.x(), page.width()), nearest(offset.y(), page.height()));
}

// A cell's value and style as paste takes them, read before any target changes.
struct CellCopy
{
    // Holds only what pasteInto writes back; other state of the source cell is not carried over.
    QString value;
    bool bold = false;
    bool italic = false;
    int foreground = 0;
    int background = 0;

    static CellCopy of(const Cell* cell)
    {
        // A missing source cell copies as an empty value with plain style and codes 0, so pasting
        // it blanks the target rather than leaving it as it was.
        if (!cell)
            return {};
        return {
            cell->value(), cell->isBoldFont(), cell->isItalicFont(), cell->foreground(), cell->background()};
    }
    void pasteInto(Cell& target, int dx, int dy) const
    {
        target.setValue(value);
        target.setBoldFont(bold);
        target.setItalicFont(italic);
        target.setForeground(foreground);
        target.setBackground(background);
        // The offset is applied after the new value is set, so the references it moves are those
        // of the pasted value.
        target.shiftCellReferencesByX(dx, dy);
    }
};

// Deletes the views whose page `keep` turns down and forgets them.
// Takes out the views whose pages are not kept, to show other pages: a view
// made and dropped on every page step costs a frame more than one moved.
template <typename Views, typename Keep> auto takeViews(Views& views, Keep keep)
{
    // The views taken out, handed back for reuse; the caller deletes any left unused.
    QList<typename Views::mapped_type> spare;
    for (auto it = views.begin(); it != views.end();) {
        // The iterator is advanced only for a kept view: erase() already returns the next entry,
        // and stepping again would skip one.
        if (keep(it.key())) {
            ++it;
            continue;
        }
        spare.append(it.value());
        it = views.erase(it);
    }
    return spare;
}

// A spare view set to show `page` (to be drawn anew), or a new one.
template <typename View, typename Make>
View* reuseView(QList<View*>& spare, const PageNumber& page, Make make)
{
    // With no spare view left, `make` builds a new one.
    if (spare.isEmpty())
        return make();
    View* view = spare.takeLast();
    // setPageNumber also drops any press still held from the page the view showed before.
    view->setPageNumber(page);
    // The reused view still holds its old page's pixels; it must be painted again.
    view->update();
    return view;
}

// Moves each of a viewport's views to `place(page)`. When all of them move
// by the same amount, the viewport scrolls its pixels along with them and
// only what comes into view is painted; moved one by one, every tile in view
// would be painted whole on each scroll step.
template <typename Views, typename Place> void placeViews(QWidget* viewport, const Views& views, Place place)
{
    // The step of the first view; each later view is compared with the step of the one before it.
    std::optional<QPoint> shared;
    bool together = true;
    // The loop stops at the first view whose step differs, since the fallback below then moves
    // every view one by one anyway.
    for (auto it = views.cbegin(); it != views.cend() && together; ++it) {
        const QPoint by = place(it.key()) - it.value()->pos();
        together = !shared || by == *shared;
        shared = by;
    }
    // Nothing to do with no views, or when all of them already stand where they belong.
    if (!shared || (together && shared->isNull()))
        return;
    // scroll() moves every child, and none while the viewport is hidden.
    if (together && viewport->isVisible()
        && viewport->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size() == views.size()) {
        viewport->scroll(shared->x(), shared->y());
        return;
    }
    // The fallback: each view is moved to its own place, and Qt paints the views anew.
    for (auto it = views.cbegin(); it != views.cend(); ++it)
        it.value()->move(place(it.key()));
}

} // namespace

namespace {

// The grid screens alive, for the marks of the sheet each shows.
QList<SpreadsheetViewController*>& liveScreens()
{
    // A function-local static list, made on first use and shared by every screen.
    static QList<SpreadsheetViewController*> screens;
    return screens;
}

} // namespace

// Returns the marks of the first live screen that shows this very sheet, compared by address. With
// no such screen it returns empty marks, so the drawing shows no selection.
GridMarks SpreadsheetViewController::marksShown(const Spreadsheet& sheet)
{
    for (SpreadsheetViewController* screen : liveScreens()) {
        if (screen->sheet().get() == &sheet)
            return screen->m_marks;
    }
    return {};
}

SpreadsheetViewController::SpreadsheetViewController(std::shared_ptr<Document> document, QObject* parent)
    : DocumentViewController(std::move(document), parent)
{
    // The screen is listed before anything can paint, so tiles drawn for its sheet find its marks.
    liveScreens().append(this);
    if (this->document())
        setTitle(this->document()->localizedName());
    // A new screen starts with A1 selected and nothing copied.
    startAtA1();
    if (auto sheet = this->sheet())
        sheet->refresh();
    // One synthesis per burst of scroll events, for the latest offset.
    m_synthesisTimer.setSingleShot(true);
    // A zero interval fires once the events already queued are handled; each start() in
    // gridDidScroll restarts it, so one burst of scroll steps leads to a single synthesis.
    m_synthesisTimer.setInterval(0);
    connect(&m_synthesisTimer, &QTimer::timeout, this, [this] { synthesizeViews(false); });
}

SpreadsheetViewController::~SpreadsheetViewController()
{
    // Taken off the list so marksShown never reaches a destroyed screen.
    liveScreens().removeOne(this);
    if (m_gridScroll) {
        // The handlers capture this screen; cleared so a later scroll of the view calls nothing on
        // a destroyed controller.
        m_gridScroll->setDidScrollHandler({});
        m_gridScroll->setDidEndScrollingHandler({});
    }
    resetEditingContext();
}

std::shared_ptr<Spreadsheet> SpreadsheetViewController::sheet() const
{
    // Null when the document is missing or is not a Spreadsheet; callers test for that.
    return std::dynamic_pointer_cast<Spreadsheet>(document());
}

void SpreadsheetViewController::startAtA1()
{
    // The selection is A1 with no far corner, and the clipboard is empty.
    m_marks = {{Pair(0, 0), std::nullopt}, {}};
    // The last marks equal the new ones, so changedPages finds no old selection of a previous
    // sheet to repaint.
    m_lastMarks = m_marks;
    // (-1, -1) is no page of the grid, whose pages start at 0; the next synthesis measures from
    // it.
    m_lastPage = PageNumber(-1, -1);
}

Cell* SpreadsheetViewController::selectedCell() const
{
    const auto anchor = m_marks.selection.start;
    auto sheet = this->sheet();
    // No cell for whole-column or whole-row anchors (a negative part), nor without a sheet or an
    // anchor.
    if (!sheet || !anchor || anchor->x() < 0 || anchor->y() < 0)
        return nullptr;
    return sheet->cellAtRow(anchor->y(), anchor->x());
}

void SpreadsheetViewController::showSelectedCell()
{
    // The field gets a getter, not a cell. Through QPointer it yields null once the screen is
    // gone, instead of reaching a destroyed one.
    m_editTextField->showCell(
        [self = QPointer(this)]() -> const Cell* { return self ? self->selectedCell() : nullptr; });
}

void SpreadsheetViewController::documentUrlChangedTo(
    const QUrl& url, std::function<void(bool success)> completion)
{
    // The sheet for the new location is made before anything is reset.
    auto sheet = std::make_shared<Spreadsheet>(url);
    // The grid edits the editing context's document.
    Context::current()->setDocument(sheet);
    // The marks are reset before the document is replaced, so no mark of the old sheet lands on
    // the new one.
    startAtA1();
    replaceDocument(sheet, std::move(completion));
}

void SpreadsheetViewController::viewDidLoad()
{
    // Null when the root view is not a platform::View; then no layout handler is set below, and
    // layout runs only from the explicit calls.
    m_root = qobject_cast<platform::View*>(view());
    QWidget* root = view();
    root->setAutoFillBackground(true);
    QPalette palette = root->palette();
    // A light grey behind the headings and toolbar; the grid's own viewport is white, just below.
    palette.setColor(QPalette::Window, QColor::fromRgbF(0.9f, 0.9f, 0.9f));
    root->setPalette(palette);

    m_gridScroll = new platform::ScrollView(root);
    m_gridScroll->viewport()->setAutoFillBackground(true);
    m_gridScroll->viewport()->setPalette(QPalette(Qt::white));
    // Each scroll step keeps the strips and tiles in line; the end of a scroll synthesizes at
    // once, without waiting for the timer.
    m_gridScroll->setDidScrollHandler([this] { gridDidScroll(); });
    m_gridScroll->setDidEndScrollingHandler([this] { synthesizeViews(false); });
    m_columnsScroll = new platform::ScrollView(root);
    m_rowsScroll = new platform::ScrollView(root);
    for (platform::ScrollView* strip : {m_columnsScroll, m_rowsScroll}) {
        // The heading strips cannot be scrolled by hand: gridDidScroll sets their offsets from the
        // grid's.
        strip->setScrollEnabled(false);
        strip->setFocusPolicy(Qt::NoFocus);
    }
    m_box = new BoxView(root);
    // The corner box gets this screen as its controller.
    m_box->setController(this);

    m_toolBar = new platform::Toolbar(root);
    // Both palettes start hidden and are shown by the toolbar's colour buttons. Mode 0 is passed
    // for the text colour and mode 1 for the fill, as the two calls below show.
    auto makePallet = [this, root](int mode, void (SpreadsheetViewController::*changed)(int)) {
        auto* pallet = new ColorPaletteView(root);
        pallet->setColorMode(mode);
        pallet->hide();
        // The chosen segment index becomes the colour code passed to foregroundChanged or
        // backgroundChanged.
        connect(pallet, &platform::SegmentedControl::valueChanged, this, [this, pallet, changed] {
            cellValueUpdate(); // what was typed is kept, not replaced by the cell's value
            (this->*changed)(pallet->selectedSegmentIndex());
        });
        return pallet;
    };
    m_foregroundPallet = makePallet(0, &SpreadsheetViewController::foregroundChanged);
    m_backgroundPallet = makePallet(1, &SpreadsheetViewController::backgroundChanged);

    // The field is given no parent here; setTitleView below places it in the navigation bar.
    m_editTextField = new CellField;
    // A cell holds text of any length; the field must not cut it.
    m_editTextField->setMaxLength(std::numeric_limits<int>::max());
    QFont font = m_editTextField->font();
    font.setPixelSize(17);
    m_editTextField->setFont(font);
    m_editTextField->setPlaceholderText(QStringLiteral("<enter text>"));
    m_editTextField->setClearButtonEnabled(true);
    m_editTextField->setMinimumWidth(120);
    // textEdited fires only for the user's own typing, not for text set in code, so the flag marks
    // a real edit.
    connect(m_editTextField, &QLineEdit::textEdited, this, [this] { m_fieldEditing = true; });
    connect(m_editTextField, &QLineEdit::returnPressed, this, [this] { textFieldShouldReturn(); });
    // The field's keys go through eventFilter first, so Return, Tab, Up and Down move the
    // selection.
    m_editTextField->installEventFilter(this);
    navigationItem()->setTitleView(m_editTextField);

    // The back button opens the Save / Save As / Discard menu of backClicked.
    m_backButton = new platform::BarButtonItem(
        QStringLiteral("File"), platform::BarButtonItem::Style::Plain,
        [this](platform::BarButtonItem*) { backClicked(); }, this);
    navigationItem()->setLeftBarButtonItem(m_backButton);
    installEditorKeys(m_backButton);

    // Tiles take no focus: arrow keys reach the grid through the root view.
    root->setFocusPolicy(Qt::StrongFocus);
    // Keys pressed while the root view or the grid's scroll view has the focus are filtered the
    // same way as the field's.
    root->installEventFilter(this);
    m_gridScroll->installEventFilter(this);
    if (m_root)
        m_root->setLayoutHandler([this] { layoutSubviews(); });
    layoutSubviews();

    // A1 is selected; cellSelected builds the toolbar for a cell selection and shows A1's value in
    // the field.
    m_marks.selection.start = Pair(0, 0);
    cellSelected();
}

void SpreadsheetViewController::viewWillAppear(bool animated)
{
    DocumentViewController::viewWillAppear(animated);
    // Forced, so tiles are built even when the page in view has not changed since the last
    // synthesis.
    synthesizeViews(true);
    layoutSubviews();
}

void SpreadsheetViewController::viewDidAppear(bool animated)
{
    DocumentViewController::viewDidAppear(animated);
    // Laid out again now that the view has its final size.
    layoutSubviews();
    // The keys go to the grid from the start, or to the field a formula
    // was put into.
    if (m_focusFieldOnAppear)
        focusFieldAtEnd();
    else if (!m_editTextField->hasFocus())
        focusGrid();
    tellOpenNotice();
}

void SpreadsheetViewController::documentDidChange()
{
    // A new sheet: its tiles are built afresh, and the field shows the new
    // sheet's A1 (a value left from the old selection would be stored there
    // as soon as the selection moves).
    m_lastPage = PageNumber(-1, -1);
    // Only once viewDidLoad has made the views; before that there are no tiles to rebuild.
    if (m_gridScroll) {
        rebuildTiles();
        m_editTextField->clearFocus();
        showSelectedValue();
    }
    // A notice from opening the new sheet is shown as well.
    tellOpenNotice();
}

void SpreadsheetViewController::tellOpenNotice()
{
    auto sheet = this->sheet();
    // The notice is taken from the sheet; an empty notice shows nothing.
    const QString notice = sheet ? sheet->takeOpenNotice() : QString();
    if (notice.isEmpty())
        return;
    auto* alert = new platform::AlertView(
        QString(), notice, nullptr, Localization::localizedString(QStringLiteral("Ok")));
    alert->show();
}

void SpreadsheetViewController::layoutSubviews()
{
    QWidget* root = view();
    const int w = root->width();
    const int h = root->height();
    // c is the height of the column headings, r the width of the row headings; the grid gets the
    // rest above the toolbar.
    const int c = grid::columnHeadingHeight;
    // Never negative, even when the view is smaller than the headings and toolbar together.
    const int gridHeight = std::max(h - c - toolbarHeight, 0);
    // The row heading width depends on the numbers of the rows in view, so it is worked out before
    // anything is placed.
    m_rowHeadingWidth = rowHeadingWidthInView(gridHeight);
    const int r = m_rowHeadingWidth;
    m_box->setGeometry(0, 0, r, c);
    m_columnsScroll->setGeometry(r, 0, std::max(w - r, 0), c);
    m_rowsScroll->setGeometry(0, c, r, gridHeight);
    m_gridScroll->setGeometry(r, c, std::max(w - r, 0), gridHeight);
    m_toolBar->setGeometry(0, h - toolbarHeight, w, toolbarHeight);
    // The palettes lie above the toolbar: from h - 80 to h - 42, which leaves 6 pixels above the
    // toolbar's top at h - 36.
    for (ColorPaletteView* pallet : {m_foregroundPallet, m_backgroundPallet})
        pallet->setGeometry(5, h - 80, std::max(w - 10, 0), 38);

    // A page is as large as the grid's area; a new size rebuilds the tiles.
    const QSizeF page(std::max(w - r, 1), std::max(h - c, 1));
    // The page height is h - c, which takes in the toolbar's 36 pixels, while the grid shows h - c
    // - 36. Only a change of size rebuilds the tiles.
    if (m_pageSize != page) {
        m_pageSize = page;
        rebuildTiles();
    }
}

void SpreadsheetViewController::rebuildTiles()
{
    // Every tile and strip is deleted, not reused: their sizes belong to the old page size.
    for (auto* tile : std::as_const(m_tiles))
        delete tile;
    for (auto* strip : std::as_const(m_columnStrips))
        delete strip;
    for (auto* strip : std::as_const(m_rowStrips))
        delete strip;
    m_tiles.clear();
    m_columnStrips.clear();
    m_rowStrips.clear();
    // Forced, so the new tiles are built even though the page in view has not changed.
    synthesizeViews(true);
}

void SpreadsheetViewController::gridDidScroll()
{
    // The strips follow the grid; the tiles move at once and are built for
    // the latest offset once the events of this burst are handled.
    const QPointF offset = m_gridScroll->contentOffset();
    // The column strip follows only across and the row strip only down.
    m_columnsScroll->setContentOffset(QPointF(offset.x(), 0));
    m_rowsScroll->setContentOffset(QPointF(0, offset.y()));
    // Tiles already built move with the content at once; pages not yet built wait for the timer.
    placeTiles();
    m_synthesisTimer.start();
    // Scrolling down can bring longer row numbers into view, and with them wider headings.
    fitRowHeadings();
}

int SpreadsheetViewController::rowHeadingWidthInView(int gridHeight) const
{
    // The content coordinate at the bottom edge of the grid. Divided by the row height and rounded
    // up, it is the number of rows reaching that edge; a bottom at 10.2 rows' height counts 11
    // rows.
    const double bottom = m_gridScroll->contentOffset().y() + gridHeight;
    return RowHeadingView::widthForRows(int(std::ceil(bottom / grid::defaultRowHeight)));
}

void SpreadsheetViewController::fitRowHeadings()
{
    // A new width changes the grid's pages, which rebuilds the tiles.
    if (rowHeadingWidthInView(m_gridScroll->height()) != m_rowHeadingWidth)
        layoutSubviews();
}

void SpreadsheetViewController::synthesizeViews(bool force)
{
    auto sheet = this->sheet();
    if (!sheet || !m_gridScroll)
        return;
    // A direct or forced call makes a pending timer run needless.
    m_synthesisTimer.stop();
    const QSizeF pageSize = m_pageSize;
    // The page whose place lies nearest the grid's current offset.
    const PageNumber page = pageAtOffset(m_gridScroll->contentOffset(), pageSize);
    const PageNumber last = m_lastPage;
    // Strict bounds on both sides: were the scope 2, pages 4 to 6 around a last page of 5 only
    // move the tiles, while page 7 or page 3 builds again.
    const bool inScope = last.x() - scopeWidth < page.x() && page.x() < last.x() + scopeWidth
        && last.y() - scopeHeight < page.y() && page.y() < last.y() + scopeHeight;
    if (inScope && !force) {
        placeTiles();
        return;
    }
    // Set only when building, so later scrolling is measured from the page the tiles were built
    // around.
    m_lastPage = page;

    // Rows for two screens below the page in view; the sheet never shrinks.
    // Making sure of the columns visits every row, which a long sheet's
    // scrolling does not wait for: it is done when the grid is built.
    if (force || sheet->rowCount() < rowsForPage(page.y()))
        sheet->resizeWithX(grid::defaultColumns, rowsForPage(page.y()));
    // Storage is reserved ahead on another thread, so later growth of the sheet does not stall
    // scrolling.
    makeRoomAhead(sheet, pageSize.height());

    const QSize size(int(pageSize.width()), int(pageSize.height()));
    // Pages kept on each axis: from the page in view minus the scope to the page in view plus the
    // scope, both ends included.
    auto inX = [&](int x) { return x >= page.x() - scopeWidth && x <= page.x() + scopeWidth; };
    auto inY = [&](int y) { return y >= page.y() - scopeHeight && y <= page.y() + scopeHeight; };
    QList<SpreadsheetView*> spareTiles
        = takeViews(m_tiles, [&](const Pair& page) { return inX(page.x()) && inY(page.y()); });
    QList<ColumnHeadingView*> spareColumns
        = takeViews(m_columnStrips, [&](const Pair& page) { return inX(page.x()); });
    QList<RowHeadingView*> spareRows
        = takeViews(m_rowStrips, [&](const Pair& page) { return inY(page.y()); });
    // Pages before 0 do not exist, so the loops start at 0 near the sheet's top left. Column
    // strips are keyed as (px, 0) and row strips as (0, py).
    for (int px = std::max(page.x() - scopeWidth, 0); px <= page.x() + scopeWidth; ++px) {
        for (int py = std::max(page.y() - scopeHeight, 0); py <= page.y() + scopeHeight; ++py) {
            if (m_tiles.contains(Pair(px, py)))
                continue;
            // A spare tile is moved to the new page, or a new tile is made at (0, 0) in the grid's
            // viewport with this screen as its controller.
            auto* tile = reuseView(spareTiles, PageNumber(px, py), [&] {
                auto* made = new SpreadsheetView(
                    QRect(QPoint(0, 0), size), PageNumber(px, py), m_gridScroll->viewport());
                made->setController(this);
                return made;
            });
            // The position allows for the current offset, so the tile lands where its page is
            // shown now.
            tile->move(tilePosition(Pair(px, py)));
            tile->show();
            m_tiles.insert(Pair(px, py), tile);
        }
        if (!m_columnStrips.contains(Pair(px, 0))) {
            auto* strip = reuseView(spareColumns, PageNumber(px, 0), [&] {
                auto* made = new ColumnHeadingView(QRect(0, 0, size.width(), grid::columnHeadingHeight),
                    PageNumber(px, 0), m_columnsScroll->viewport());
                made->setController(this);
                return made;
            });
            strip->move(tilePosition(Pair(px, 0)).x(), 0);
            strip->show();
            m_columnStrips.insert(Pair(px, 0), strip);
        }
    }
    // Row strips are width m_rowHeadingWidth at the time they are made; a new width leads to
    // layoutSubviews and so to a rebuild.
    for (int py = std::max(page.y() - scopeHeight, 0); py <= page.y() + scopeHeight; ++py) {
        if (m_rowStrips.contains(Pair(0, py)))
            continue;
        auto* strip = reuseView(spareRows, PageNumber(0, py), [&] {
            auto* made = new RowHeadingView(
                QRect(0, 0, m_rowHeadingWidth, size.height()), PageNumber(0, py), m_rowsScroll->viewport());
            made->setController(this);
            return made;
        });
        strip->move(0, tilePosition(Pair(0, py)).y());
        strip->show();
        m_rowStrips.insert(Pair(0, py), strip);
    }
    // Spare views that no page took are deleted.
    qDeleteAll(spareTiles);
    qDeleteAll(spareColumns);
    qDeleteAll(spareRows);
    // The sheet may have grown, so the content size is brought up to date before the views are
    // placed.
    resizeScrollView();
    placeTiles();
}

int SpreadsheetViewController::rowsForPage(long long pageY)
{
    // Worked in long long so a large page number cannot overflow: it counts (pageY + scopeHeight +
    // 2) heights of the view, in rows. For page 0 that is scopeHeight + 2 screens of rows.
    const long long rows = (pageY + scopeHeight + 2) * view()->height() / grid::defaultRowHeight;
    // Clamped into int, the range the sheet's row counts use.
    return int(std::clamp<long long>(rows, 0, INT_MAX));
}

void SpreadsheetViewController::makeRoomAhead(std::shared_ptr<Spreadsheet> sheet, double pageHeight)
{
    // One reservation at a time: the flag is cleared only when the background work reports back. A
    // page height of zero or less gives no page count.
    if (m_makingRoom || pageHeight <= 0)
        return;
    // Room for what a jump to the sheet's end would grow it to, and for some
    // pages more. Moving a long sheet's rows into larger storage takes
    // longer than a frame, so it is done on another thread before the
    // scrolling needs it.
    constexpr int pagesAhead = 8;
    // The page holding the sheet's last row, rounded up.
    const auto lastPage
        = (long long)std::ceil(double(sheet->rowCount()) * grid::defaultRowHeight / pageHeight);
    // The rows that synthesis would grow the sheet to for a page 8 pages past that one.
    const int ahead = rowsForPage(lastPage + pagesAhead);
    if (sheet->rowCapacity() >= ahead)
        return;
    // Half as much again is reserved so the next few jumps fit too: 10000 rows needed reserves
    // 15000. The result is capped at INT_MAX.
    const int rows = int(std::min<long long>(ahead + ahead / 2LL, INT_MAX));
    m_makingRoom = true;
    platform::runThenOnMain(
        platform::DispatchQueue::global(), this,
        [sheet = std::move(sheet), rows]() mutable {
            // Runs on the global queue with its own share of the sheet, so the sheet stays alive
            // while rows are reserved.
            sheet->reserveRows(rows);
            // Screens let go of their sheet on the main thread.
            return std::move(sheet);
        },
        [this](const std::shared_ptr<Spreadsheet>&) { m_makingRoom = false; });
}

QPoint SpreadsheetViewController::tilePosition(const Pair& page) const
{
    const QSizeF size = m_pageSize;
    // Example: page (2, 1) on pages 1000 by 700 with an offset of (1500, 200) is placed at (500,
    // 500).
    const QPointF offset = m_gridScroll->contentOffset();
    // Tiles sit at their page's place less the offset, so no widget is
    // larger than a page however long the sheet is.
    return QPoint(int(std::lround(page.x() * size.width() - offset.x())),
        int(std::lround(page.y() * size.height() - offset.y())));
}

void SpreadsheetViewController::placeTiles()
{
    // Each strip takes just one axis of its tile's place: column strips move across, row strips
    // down.
    placeViews(m_gridScroll->viewport(), m_tiles, [this](const Pair& page) { return tilePosition(page); });
    placeViews(m_columnsScroll->viewport(), m_columnStrips,
        [this](const Pair& page) { return QPoint(tilePosition(page).x(), 0); });
    placeViews(m_rowsScroll->viewport(), m_rowStrips,
        [this](const Pair& page) { return QPoint(0, tilePosition(page).y()); });
}

void SpreadsheetViewController::resizeScrollView()
{
    auto sheet = this->sheet();
    // The column count comes from row 0; the last column is capped at grid::maxColumns - 1.
    int lastColumn = sheet->cellCount(0) - 1;
    if (lastColumn >= grid::maxColumns)
        lastColumn = grid::maxColumns - 1;
    // Column positions are brought up to date before the far edge of the last column is read.
    sheet->updateAbsoluteX();
    const double width = lastColumn >= 0 ? Pair(lastColumn, -1).getCoordinateFarX(*sheet) : 0;
    // The width reaches to the last column's far edge, and the height is the rows times the
    // default row height; with no column the width is 0.
    m_gridScroll->setContentSize(QSizeF(width, double(sheet->rowCount()) * grid::defaultRowHeight));
}

void SpreadsheetViewController::redrawAll()
{
    // Every tile and column strip is painted again; row strips are left as they are.
    for (auto* tile : std::as_const(m_tiles))
        tile->update();
    for (auto* strip : std::as_const(m_columnStrips))
        strip->update();
}

// Collects the pages whose tiles must be painted again after the marks change: those under the
// current selection, the selection before it, and the clipboard mark before it.
QSet<Pair> SpreadsheetViewController::changedPages() const
{
    const double pageHeight = m_pageSize.height();
    QList<std::pair<Pair, Pair>> ranges;
    if (auto start = m_marks.selection.start)
        ranges.append({*start, m_marks.selection.end.value_or(*start)});
    if (auto last = m_lastMarks.selection.start)
        ranges.append({*last, m_lastMarks.selection.end.value_or(*last)});
    // A clipboard pair of (-1, -1) marks nothing.
    const Pair nothing(-1, -1);
    const auto [lastCopy, lastCopyTo] = m_lastMarks.clipboard;
    if (lastCopyTo && *lastCopyTo != nothing && lastCopy)
        ranges.append({*lastCopy, *lastCopyTo});
    else if (lastCopy && *lastCopy != nothing)
        ranges.append({*lastCopy, *lastCopy});

    // The furthest tile built on each axis, for marks that run the sheet's whole length or width.
    int mostX = 0;
    int mostY = 0;
    for (auto it = m_tiles.cbegin(); it != m_tiles.cend(); ++it) {
        mostX = std::max(mostX, it.key().x());
        mostY = std::max(mostY, it.key().y());
    }
    QSet<Pair> pages;
    const auto sheet = this->sheet();
    for (const auto& [start, end] : ranges) {
        const int startX = sheet ? start.getCoordinateX(*sheet) : 0;
        const int endX = sheet ? end.getCoordinateFarX(*sheet) : 0;
        // The first and last tile columns come from the cells' coordinates, since column widths
        // vary.
        const int firstX = PageNumber::pageAtCoordinate(startX, start.getCoordinateY(), m_pageSize).x();
        int lastX = PageNumber::pageAtCoordinate(endX, end.getCoordinateFarY(), m_pageSize).x();
        // Rows have the default height, so tile rows come straight from row numbers. A
        // whole-column start of -1 gives page -1, which the loop raises to 0.
        const int firstY
            = pageHeight > 0 ? int(std::floor(start.y() * double(grid::defaultRowHeight) / pageHeight)) : 0;
        // The bottom edge of the end row is used. With pages 10 rows high, an end row of 9 gives
        // (9 + 1) / 10 = 1, so pages 0 and 1 are both painted.
        int lastY = pageHeight > 0
            ? int(std::floor((end.y() + 1) * double(grid::defaultRowHeight) / pageHeight))
            : 0;
        // A whole-row end (negative x) reaches every tile built across; a whole-column end
        // (negative y) every tile built down.
        if (end.x() < 0)
            lastX = std::max(lastX, mostX);
        if (end.y() < 0)
            lastY = std::max(lastY, mostY);
        for (int x = std::max(firstX, 0); x <= lastX; ++x)
            for (int y = std::max(firstY, 0); y <= lastY; ++y)
                pages.insert(Pair(x, y));
    }
    return pages;
}

void SpreadsheetViewController::redrawChangedCells()
{
    const QSet<Pair> pages = changedPages();
    for (const Pair& page : pages)
        if (SpreadsheetView* tile = m_tiles.value(page))
            tile->update();
    // The field then shows the selected cell, and any typing counts as not begun.
    showSelectedValue();
}

void SpreadsheetViewController::showSelectedValue()
{
    showSelectedCell();
    // After this the field's text is the cell's own, with nothing typed to store.
    m_fieldEditing = false;
}

bool SpreadsheetViewController::isEditingField() const
{
    // Editing counts once the user has typed in the field, or while the field has the focus.
    return m_editTextField && (m_fieldEditing || m_editTextField->hasFocus());
}

QString SpreadsheetViewController::editFieldText() const
{
    return m_editTextField ? m_editTextField->wholeText() : QString();
}

bool SpreadsheetViewController::isEditingFormula() const
{
    // A formula is being typed when the field's text begins with '='.
    return isEditingField() && m_editTextField->beginsWith(u'=');
}

void SpreadsheetViewController::setEditFieldText(const QString& text)
{
    // The press on the tile took the focus: typing goes on in the field.
    startEditing(text);
}

void SpreadsheetViewController::spreadsheetUpdated()
{
    auto sheet = this->sheet();
    if (!sheet)
        return;
    // Both the sheet and its metadata are marked changed.
    sheet->updateChangeCount(platform::PlatformDocument::ChangeKind::Done);
    sheet->spreadsheetMetadata().updateChangeCount(platform::PlatformDocument::ChangeKind::Done);
}

void SpreadsheetViewController::cellValueUpdate()
{
    const auto anchor = m_marks.selection.start;
    auto sheet = this->sheet();
    // Nothing is stored while input is closed, without a sheet, or for a whole-column or whole-row
    // anchor.
    if (m_inputClosed || !sheet || !anchor || anchor->x() < 0 || anchor->y() < 0)
        return;
    Cell* cell = sheet->cellAtRow(anchor->y(), anchor->x());
    // With no cell, or when the field has no edit to give, nothing is stored and the document
    // stays unchanged.
    std::optional<std::string> edited = cell ? m_editTextField->edit() : std::nullopt;
    if (!edited)
        return;
    spreadsheetUpdated();
    cell->setValueUtf8(*edited);
    // The field is told its text is now stored in the cell.
    m_editTextField->stored();
    // The row comes first in cellChanged, as in cellAtRow.
    sheet->cellChanged(anchor->y(), anchor->x());
    // Formulas that read the cell show their new results too.
    redrawAll();
}

void SpreadsheetViewController::cellSelected()
{
    const auto anchor = m_marks.selection.start;
    // A whole-column or whole-row selection has no single cell to edit, so the keys go back to the
    // grid.
    if ((wholeColumns(anchor) || wholeRows(anchor)) && m_editTextField->hasFocus())
        focusGrid();
    // Repainting uses the old and new marks, so m_lastMarks is updated only afterwards.
    redrawChangedCells();
    updateToolbar();
    updatePallet();
    // From now on these marks are the old ones for the next change.
    m_lastMarks = m_marks;
}

QStringList SpreadsheetViewController::toolbarCommands() const
{
    const auto anchor = m_marks.selection.start;
    // Whole columns get Insert, Narrower and Wider, but no Italic and no Formula.
    if (wholeColumns(anchor))
        return {QStringLiteral("copy"), QStringLiteral("paste"), QStringLiteral("insert"),
            QStringLiteral("delete"), QStringLiteral("shrink"), QStringLiteral("grow"),
            QStringLiteral("bold"), QStringLiteral("foreground"), QStringLiteral("background"),
            QStringLiteral("decimalLeft"), QStringLiteral("decimalRight")};
    // Whole rows get Insert and Italic, but no width buttons and no Formula.
    if (wholeRows(anchor))
        return {QStringLiteral("copy"), QStringLiteral("paste"), QStringLiteral("insert"),
            QStringLiteral("delete"), QStringLiteral("bold"), QStringLiteral("italic"),
            QStringLiteral("foreground"), QStringLiteral("background"), QStringLiteral("decimalLeft"),
            QStringLiteral("decimalRight")};
    // A cell or range gets Formula but no Insert or width buttons.
    return {QStringLiteral("copy"), QStringLiteral("paste"), QStringLiteral("delete"), QStringLiteral("bold"),
        QStringLiteral("italic"), QStringLiteral("foreground"), QStringLiteral("background"),
        QStringLiteral("decimalLeft"), QStringLiteral("decimalRight"), QStringLiteral("fx")};
}

void SpreadsheetViewController::updateToolbar()
{
    using Command = void (SpreadsheetViewController::*)();
    struct Entry
    {
        Command command = nullptr;
        const char* name = ""; // the action's name, shown as the button's tooltip
    };
    // Each name from toolbarCommands maps here to a handler and the label shown as its tooltip;
    // the name also picks the button's image.
    static const QHash<QString, Entry> commands {
        {QStringLiteral("copy"), {&SpreadsheetViewController::copyClicked, "Copy"}},
        {QStringLiteral("paste"), {&SpreadsheetViewController::pasteClicked, "Paste"}},
        {QStringLiteral("insert"), {&SpreadsheetViewController::insertClicked, "Insert"}},
        {QStringLiteral("delete"), {&SpreadsheetViewController::deleteClicked, "Delete"}},
        {QStringLiteral("shrink"), {&SpreadsheetViewController::shrinkClicked, "Narrower"}},
        {QStringLiteral("grow"), {&SpreadsheetViewController::growClicked, "Wider"}},
        {QStringLiteral("bold"), {&SpreadsheetViewController::boldClicked, "Bold"}},
        {QStringLiteral("italic"), {&SpreadsheetViewController::italicClicked, "Italic"}},
        {QStringLiteral("foreground"), {&SpreadsheetViewController::foregroundClicked, "Text Color"}},
        {QStringLiteral("background"), {&SpreadsheetViewController::backgroundClicked, "Fill Color"}},
        {QStringLiteral("decimalLeft"), {&SpreadsheetViewController::decimalLeftClicked, "More Decimals"}},
        {QStringLiteral("decimalRight"), {&SpreadsheetViewController::decimalRightClicked, "Fewer Decimals"}},
        {QStringLiteral("fx"), {&SpreadsheetViewController::fxClicked, "Formula"}},
    };
    QList<platform::BarButtonItem*> items;
    for (const QString& name : toolbarCommands()) {
        // Every name listed in toolbarCommands is in the table.
        const Entry entry = commands.value(name);
        const Command command = entry.command;
        // A missing image leaves the button blank; it still works.
        auto* item = new platform::BarButtonItem(
            QIcon(QStringLiteral(":/spreadsheet/%1.svg").arg(name)), platform::BarButtonItem::Style::Plain,
            [this, command](platform::BarButtonItem*) {
                // A command refreshes the field from the cell: what was typed
                // is stored first (Delete clears the cell anyway).
                if (command != &SpreadsheetViewController::deleteClicked)
                    cellValueUpdate();
                (this->*command)();
            },
            m_toolBar);
        // triggerCommand looks a button up by this name, as keyboard shortcuts do.
        item->setObjectName(name);
        item->setToolTip(Localization::localizedString(QString::fromLatin1(entry.name)));
        items.append(item);
    }
    // New buttons are made on each call. The old ones are deleted later, not at once: a click on
    // one of them may have led to this call, and it must outlive its own handler.
    const QList<platform::BarButtonItem*> old
        = m_toolBar->findChildren<platform::BarButtonItem*>(QString(), Qt::FindDirectChildrenOnly);
    m_toolBar->setItems(items);
    for (platform::BarButtonItem* item : old)
        if (!items.contains(item))
            item->deleteLater();
}

void SpreadsheetViewController::updatePallet()
{
    // The palette in view shows no colour chosen.
    if (m_foregroundPallet->isVisible())
        m_foregroundPallet->setSelectedSegmentIndex(-1);
    else if (m_backgroundPallet->isVisible())
        m_backgroundPallet->setSelectedSegmentIndex(-1);
}

void SpreadsheetViewController::textFieldShouldReturn()
{
    // The typed text is stored before the keys go back to the grid.
    cellValueUpdate();
    if (m_editTextField->hasFocus())
        focusGrid();
    m_fieldEditing = false;
    const PageNumber page = pageAtOffset(m_gridScroll->contentOffset(), m_pageSize);
    // The tiles of the pages around the one in view, one page each way, are painted again; pages
    // with no tile are skipped.
    for (int px = page.x() - 1; px <= page.x() + 1; ++px)
        for (int py = page.y() - 1; py <= page.y() + 1; ++py)
            if (SpreadsheetView* tile = m_tiles.value(Pair(px, py)))
                tile->update();
    showSelectedValue();
}

void SpreadsheetViewController::fxClicked()
{
    // What was typed is stored before the formula list opens over this screen.
    textFieldShouldReturn();
    auto* wizard = new FormulaViewController(this);
    QPointer<SpreadsheetViewController> self(this);
    // The selector runs once a name is picked; QPointer skips it if this screen is gone by then.
    wizard->setSelector([self](const QString& name) {
        if (self)
            self->formulaSelected(name);
    });
    if (navigationController())
        navigationController()->pushViewController(wizard, true);
}

void SpreadsheetViewController::formulaSelected(const QString& name)
{
    // The field shows the function's call begun, such as "=SUM(" for SUM, for the user to finish.
    m_editTextField->showText(QStringLiteral("=%1(").arg(name));
    m_fieldEditing = true;
    // The wizard is still on top: the field takes the keys once this screen
    // shows again (a hidden field cannot take the focus).
    m_focusFieldOnAppear = true;
    if (view()->isVisible())
        focusFieldAtEnd();
}

void SpreadsheetViewController::focusFieldAtEnd()
{
    // Clears the flag that viewDidAppear reads, so the focus is moved only once.
    m_focusFieldOnAppear = false;
    m_editTextField->setFocus(Qt::OtherFocusReason);
    // end(false) puts the caret after the last character without selecting the text.
    m_editTextField->end(false);
}

void SpreadsheetViewController::copyClicked()
{
    // A plain copy cancels a cut marked by Control+X.
    m_cutPending = false;
    // The clipboard holds only the marks of the copied range; the cells are read at paste time.
    m_marks.clipboard = m_marks.selection;
    cellSelected();
}

void SpreadsheetViewController::cellsChanged()
{
    // The sheet is refreshed first, since values may have changed.
    if (auto sheet = this->sheet())
        sheet->refresh();
    cellsRestyled();
}

void SpreadsheetViewController::cellsRestyled()
{
    // Styles alone changed, so no refresh: everything is painted again, the marks are brought up
    // to date, and the document is marked changed.
    redrawAll();
    cellSelected();
    spreadsheetUpdated();
}

void SpreadsheetViewController::pasteClicked()
{
    auto sheet = this->sheet();
    const auto [copied, copiedTo] = m_marks.clipboard;
    const std::optional<Pair> target = m_marks.selection.start;
    // Nothing to paste while input is closed, with no sheet or no target, or when the clipboard
    // has no cell, column or row.
    if (m_inputClosed || !sheet || !copied || (copied->x() < 0 && copied->y() < 0) || !target)
        return;
    // Taken and cleared here, so a paste refused below also drops the cut.
    const bool cut = std::exchange(m_cutPending, false);
    constexpr int last = grid::maxColumns - 1;
    if (copied->y() < 0) {
        // Whole columns, onto a column: the columns from the target on move
        // right by as many, and the copies land from the target on.
        const int count = copiedTo.value_or(*copied).x() - copied->x() + 1;
        if (target->x() < 0 || count <= 0)
            return;
        // Two checks. The first: the pasted columns push the last count columns off the sheet, so
        // those must be empty. The second: copies landing past the last column come from source
        // columns from copied x + (last + 1 - target) on, and those must be empty too. For a
        // target of last - 1 with 3 columns, the third source column must be empty.
        if (sheet->holdsValueInColumns(std::max(target->x(), last + 1 - count), last)
            || sheet->holdsValueInColumns(
                copied->x() + std::max(0, last + 1 - target->x()), copied->x() + count - 1)) {
            tellColumnsFull();
            return;
        }
        sheet->pasteColumnAt(target->x(), copied->x(), count);
        if (cut) {
            // The copies are in: the originals, moved right if they stood
            // from the target on, go.
            const int from = copied->x() >= target->x() ? copied->x() + count : copied->x();
            for (int i = 0; i < count; ++i)
                sheet->deleteColumnAt(from);
        }
        sheet->updateAbsoluteX();
    } else if (copied->x() < 0) {
        // Rows have no last row, so nothing can be pushed off and no check is made.
        if (target->y() < 0)
            return;
        const int count = copiedTo.value_or(*copied).y() - copied->y() + 1;
        sheet->pasteRowAt(target->y(), copied->y(), count);
        if (cut && count > 0) {
            // As for columns: originals at or below the target were moved down by count.
            const int from = copied->y() >= target->y() ? copied->y() + count : copied->y();
            for (int i = 0; i < count; ++i)
                sheet->deleteRowAt(from);
        }
    } else {
        // A cell or a range, onto a cell, within the last column.
        const Pair to = copiedTo.value_or(*copied);
        // The copied range's width and height in cells.
        const int columns = to.x() - copied->x() + 1;
        const int rows = to.y() - copied->y() + 1;
        if (target->x() < 0 || target->y() < 0 || target->x() > last || columns <= 0 || rows <= 0)
            return;
        // Sources are read before any target changes: the two may overlap.
        QList<CellCopy> sources;
        // Stored column by column: the copy of column i, row j, is at i * rows + j.
        for (int i = 0; i < columns; ++i)
            for (int j = 0; j < rows; ++j)
                sources.append(CellCopy::of(sheet->existingCell(copied->y() + j, copied->x() + i)));
        // Only the columns up to the last are pasted; a value beyond it is refused.
        const int shown = std::min(columns, last + 1 - target->x());
        for (qsizetype k = qsizetype(shown) * rows; k < sources.size(); ++k) {
            if (!sources[k].value.isEmpty()) {
                tellColumnsFull();
                return;
            }
        }
        const int dx = target->x() - copied->x();
        const int dy = target->y() - copied->y();
        // A cut leaves its cells empty, except where the copies landed.
        if (cut) {
            // The cut clears its sources before the copies are written, so cells where the two
            // overlap end up holding the copies.
            const QRect landed(target->x(), target->y(), shown, rows);
            for (int i = 0; i < columns; ++i)
                for (int j = 0; j < rows; ++j)
                    if (!landed.contains(copied->x() + i, copied->y() + j))
                        if (Cell* cell = sheet->existingCell(copied->y() + j, copied->x() + i))
                            cell->reset();
        }
        // Each copy shifts its references by the paste's offset dx, dy.
        for (int i = 0; i < shown; ++i)
            for (int j = 0; j < rows; ++j)
                if (Cell* cell = sheet->cellAtRow(target->y() + j, target->x() + i))
                    sources[i * rows + j].pasteInto(*cell, dx, dy);
    }
    // Any paste, copy or cut, clears the clipboard: pasting again needs a new copy.
    m_marks.clipboard = {};
    cellsChanged();
}

void SpreadsheetViewController::insertClicked()
{
    const auto anchor = m_marks.selection.start;
    auto sheet = this->sheet();
    if (m_inputClosed || !sheet)
        return;
    if (wholeColumns(anchor)) {
        // A value in the last column would be pushed off the sheet.
        if (sheet->holdsValueInColumns(std::max(anchor->x(), grid::maxColumns - 1), grid::maxColumns - 1)) {
            tellColumnsFull();
            return;
        }
        sheet->insertColumnAt(anchor->x());
        sheet->updateAbsoluteX();
    } else if (wholeRows(anchor)) {
        // A row can always be inserted.
        sheet->insertRowAt(anchor->y());
    } else {
        // A cell selection has nothing to insert.
        return;
    }
    cellsChanged();
}

void SpreadsheetViewController::tellColumnsFull()
{
    auto* alert = new platform::AlertView(Localization::localizedString(QStringLiteral("Error")),
        Localization::localizedString(
            QStringLiteral("This would move values past column IU, the last column of the sheet.")),
        nullptr, Localization::localizedString(QStringLiteral("Ok")));
    alert->show();
}

void SpreadsheetViewController::deleteClicked()
{
    const auto anchor = m_marks.selection.start;
    auto sheet = this->sheet();
    if (m_inputClosed || !sheet || !anchor)
        return;
    // The field is cleared first, so no typed text is stored into the cell being cleared.
    m_editTextField->showText(QString());
    if (wholeColumns(anchor)) {
        // Only the anchor's column or row is deleted, whatever the selection's far end.
        sheet->deleteColumnAt(anchor->x());
        sheet->updateAbsoluteX();
    } else if (wholeRows(anchor)) {
        sheet->deleteRowAt(anchor->y());
    } else if (Cell* cell = selectedCell()) {
        cell->reset();
    }
    cellsChanged();
}

void SpreadsheetViewController::growClicked()
{
    // Widths change by 30 at a time.
    resizeSelectedColumns(30);
}

void SpreadsheetViewController::shrinkClicked()
{
    resizeSelectedColumns(-30);
}

void SpreadsheetViewController::resizeSelectedColumns(int delta)
{
    const auto [anchor, far] = m_marks.selection;
    auto sheet = this->sheet();
    if (m_inputClosed || !sheet || !wholeColumns(anchor))
        return;
    // From the anchor's column to the far corner's, or the anchor's alone.
    const int last = far ? far->x() : anchor->x();
    // Columns past the defined ones are skipped.
    for (int c = anchor->x(); c <= last && c < sheet->columnDefinitionCount(); ++c) {
        const int width = sheet->columnDefinition(c).width();
        // A column 50 wide or less is not narrowed further.
        if (delta > 0 || width > 50)
            sheet->setColumnWidth(c, width + delta);
    }
    // Row and column positions may move, so every tile and column strip is painted again.
    redrawAll();
    spreadsheetUpdated();
}

void SpreadsheetViewController::forEachSelectedCell(const std::function<void(Cell&)>& visit)
{
    const auto [anchor, far] = m_marks.selection;
    auto sheet = this->sheet();
    if (!sheet || !anchor)
        return;
    if (wholeColumns(anchor)) {
        // Whole columns visit every row of each selected column, down to the sheet's row count.
        for (int c = anchor->x(); c <= (far ? far->x() : anchor->x()); ++c)
            for (int r = 0; r < sheet->rowCount(); ++r)
                if (Cell* cell = sheet->cellAtRow(r, c))
                    visit(*cell);
    } else if (wholeRows(anchor)) {
        // Whole rows visit every defined column of each selected row.
        for (int r = anchor->y(); r <= (far ? far->y() : anchor->y()); ++r)
            for (int c = 0; c < sheet->columnDefinitionCount(); ++c)
                if (Cell* cell = sheet->cellAtRow(r, c))
                    visit(*cell);
    } else if (anchor->x() >= 0 && anchor->y() >= 0) {
        // A range visits each cell from the anchor to the far corner, column by column; a lone
        // anchor visits only its own cell.
        if (far) {
            for (int c = anchor->x(); c <= far->x(); ++c)
                for (int r = anchor->y(); r <= far->y(); ++r)
                    if (Cell* cell = sheet->cellAtRow(r, c))
                        visit(*cell);
        } else if (Cell* cell = selectedCell()) {
            visit(*cell);
        }
    }
}

void SpreadsheetViewController::boldClicked()
{
    toggleFontStyle(&Cell::isBoldFont, &Cell::setBoldFont);
}

void SpreadsheetViewController::italicClicked()
{
    toggleFontStyle(&Cell::isItalicFont, &Cell::setItalicFont);
}

// The style goes off when any selected cell has it, else on for all of them.
void SpreadsheetViewController::toggleFontStyle(bool (Cell::*has)() const, void (Cell::*set)(bool))
{
    if (m_inputClosed)
        return;
    // Two passes: with one bold cell among three, the first finds it and the second turns bold off
    // for all three; with none bold, all three turn bold.
    bool any = false;
    forEachSelectedCell([&](Cell& cell) { any = any || (cell.*has)(); });
    forEachSelectedCell([&](Cell& cell) { (cell.*set)(!any); });
    cellsRestyled();
}

void SpreadsheetViewController::foregroundClicked()
{
    // One palette is shown at a time: showing the text colours hides the fill colours, and a
    // second click hides them again.
    if (m_foregroundPallet->isHidden()) {
        m_foregroundPallet->show();
        // Raised so it lies above the other views at its place.
        m_foregroundPallet->raise();
        m_backgroundPallet->hide();
        updatePallet();
    } else {
        m_foregroundPallet->hide();
    }
}

void SpreadsheetViewController::backgroundClicked()
{
    if (m_backgroundPallet->isHidden()) {
        m_backgroundPallet->show();
        m_backgroundPallet->raise();
        m_foregroundPallet->hide();
        updatePallet();
    } else {
        m_backgroundPallet->hide();
    }
}

void SpreadsheetViewController::foregroundChanged(int index)
{
    // Only codes 0 to 7 are stored; any other index, such as the -1 of no choice, changes nothing.
    if (m_inputClosed || index < 0 || index > 7)
        return;
    forEachSelectedCell([&](Cell& cell) { cell.setForeground(index); });
    cellsRestyled();
}

void SpreadsheetViewController::backgroundChanged(int index)
{
    // The same 0 to 7 range as the text colours.
    if (m_inputClosed || index < 0 || index > 7)
        return;
    forEachSelectedCell([&](Cell& cell) { cell.setBackground(index); });
    cellsRestyled();
}

void SpreadsheetViewController::decimalLeftClicked()
{
    if (m_inputClosed)
        return;
    forEachSelectedCell([](Cell& cell) {
        // At most 8 decimals: a cell at 7 goes to 8, and one at 8 stays.
        if (cell.decimals() <= 7) {
            cell.setDecimals(cell.decimals() + 1);
            // Values are shown anew, so cellsChanged refreshes the sheet rather than only painting
            // it.
            cell.setNeedsUpdate();
        }
    });
    cellsChanged();
}

void SpreadsheetViewController::decimalRightClicked()
{
    if (m_inputClosed)
        return;
    forEachSelectedCell([](Cell& cell) {
        // No fewer than 0 decimals.
        if (cell.decimals() >= 1) {
            cell.setDecimals(cell.decimals() - 1);
            cell.setNeedsUpdate();
        }
    });
    cellsChanged();
}

void SpreadsheetViewController::saveClicked()
{
    if (m_inputClosed)
        return;
    // The edit is stored, then input closes, so nothing typed is lost and nothing new is taken
    // while saving.
    textFieldShouldReturn();
    // An edit made while the document closes would be lost.
    m_inputClosed = true;
    save();
}

void SpreadsheetViewController::backClicked()
{
    if (m_inputClosed)
        return;
    // What was typed is stored before the menu offers to save.
    textFieldShouldReturn();
    auto sheet = this->sheet();
    if (!sheet)
        return;
    const QStringList titles {Localization::localizedString(QStringLiteral("Save")),
        Localization::localizedString(QStringLiteral("Save As")),
        Localization::localizedString(QStringLiteral("Discard"))};
    auto* menu = new platform::ActionSheet(QStringLiteral("%1").arg(sheet->localizedName()), nullptr,
        Localization::localizedString(QStringLiteral("Cancel")), QString(), titles, this);
    QPointer<SpreadsheetViewController> self(this);
    // The index follows the order of the titles: 0 Save, 1 Save As, 2 Discard; any other index,
    // such as Cancel, does nothing. QPointer skips the choice if the screen is gone.
    connect(menu, &platform::ButtonChoice::clicked, this, [self](int index) {
        if (!self)
            return;
        switch (index) {
        case 0:
            self->saveClicked();
            break;
        case 1:
            self->saveAs();
            break;
        case 2:
            // Input closes before discarding, so no edit is taken while the document goes.
            self->m_inputClosed = true;
            self->discard();
            break;
        default:
            break;
        }
    });
    menu->showInView(view());
}

bool SpreadsheetViewController::storeEdits()
{
    // The edit is stored unless input is already closed; the call always reports true.
    if (!m_inputClosed)
        textFieldShouldReturn();
    return true;
}

void SpreadsheetViewController::saveFailed()
{
    // Input reopens so the user can keep working after a failed save.
    m_inputClosed = false;
}

void SpreadsheetViewController::selectionKey(int dx, int dy, bool extend)
{
    // A missing anchor counts as A1. A negative part, from a whole-column or whole-row selection,
    // is raised to 0, so the move starts from its first cell.
    auto anchor = m_marks.selection.start.value_or(Pair(0, 0));
    if (anchor.x() < 0 || anchor.y() < 0)
        anchor = Pair(std::max(anchor.x(), 0), std::max(anchor.y(), 0));
    // Stored before the selection moves, since cellSelected shows the new cell's value in the
    // field.
    cellValueUpdate();
    Pair moved = anchor;
    if (extend) {
        Pair far = m_marks.selection.end.value_or(anchor);
        // Extending moves the far corner, starting from the anchor when there is none; the start
        // is kept.
        moved = Pair(std::clamp(far.x() + dx, 0, grid::maxColumns - 1), std::max(far.y() + dy, 0));
        SpreadsheetView::selectPairs(m_marks.selection, {moved}, true);
    } else {
        // Columns stay within 0 to maxColumns - 1 and rows from 0 on: Up from row 0 stays on row
        // 0.
        moved = Pair(std::clamp(anchor.x() + dx, 0, grid::maxColumns - 1), std::max(anchor.y() + dy, 0));
        SpreadsheetView::selectPairs(m_marks.selection, {moved}, false);
    }
    cellSelected();
    // The corner that moved is brought into view.
    scrollToCell(moved);
}

Pair SpreadsheetViewController::movingCorner(bool extend) const
{
    // When extending, the far corner, or the start when there is no far corner; otherwise the
    // start, or A1 when there is none. Negative parts are raised to 0.
    const Pair corner = (extend ? m_marks.selection.end : std::nullopt)
                            .value_or(m_marks.selection.start.value_or(Pair(0, 0)));
    return Pair(std::max(corner.x(), 0), std::max(corner.y(), 0));
}

void SpreadsheetViewController::selectionTo(const Pair& cell, bool extend)
{
    // A target cell becomes a step from the corner that moves: from (2, 5) to A1 is a step of (-2,
    // -5).
    const Pair from = movingCorner(extend);
    selectionKey(cell.x() - from.x(), cell.y() - from.y(), extend);
}

int SpreadsheetViewController::usedColumnEnd(int row, bool last) const
{
    auto sheet = this->sheet();
    if (!sheet)
        return 0;
    const int count = sheet->cellCount(row);
    for (int i = 0; i < count; ++i) {
        // Searched from the row's last existing cell back when `last` is set, else from its first
        // on. A row with values in columns 2 and 6 gives 2 for Home and 6 for End; a row with none
        // gives 0.
        const int column = last ? count - 1 - i : i;
        const Cell* cell = sheet->existingCell(row, column);
        if (cell && !cell->isEmpty())
            return column;
    }
    return 0;
}

void SpreadsheetViewController::pageKey(const QKeyEvent& key, bool extend)
{
    if (!m_gridScroll)
        return;
    const double before = m_gridScroll->contentOffset().y();
    // A plain PageUp or PageDown makes the scroll view scroll itself by its own page.
    QKeyEvent page(QEvent::KeyPress, key.key(), Qt::NoModifier);
    // m_paging lets this key reach the scroll view without eventFilter handling it a second time.
    m_paging = true;
    QCoreApplication::sendEvent(m_gridScroll, &page);
    m_paging = false;
    const int direction = key.key() == Qt::Key_PageDown ? 1 : -1;
    // The rows the view scrolled; the selection moves by as many, so it keeps its place on the
    // screen.
    int rows = int(std::lround((m_gridScroll->contentOffset().y() - before) / grid::defaultRowHeight));
    // At the top the view stays: the selection still goes up a page.
    if (rows == 0)
        rows = direction * std::max(1, m_gridScroll->viewport()->height() / grid::defaultRowHeight);
    selectionKey(0, rows, extend);
}

// Scrolls as little as needed to show the cell; nothing happens when it is already in view.
void SpreadsheetViewController::scrollToCell(const Pair& cell)
{
    auto sheet = this->sheet();
    if (!sheet || !m_gridScroll)
        return;
    // The sheet may have grown to reach the cell: the content grows first.
    resizeScrollView();
    const ColumnDefinition column = sheet->columnDefinition(cell.x());
    const QRectF area(column.absoluteX(), double(cell.y()) * grid::defaultRowHeight, column.width(),
        grid::defaultRowHeight);
    const QSizeF port = m_gridScroll->viewport()->size();
    QPointF offset = m_gridScroll->contentOffset();
    // If the cell's end is past the view's, the view's end is lined up with it; then the view
    // never starts after the cell's start. In a view 400 wide at 0, a cell from 350 to 450 gives
    // 50. A cell from 100 to 200 seen from 300 gives 100.
    auto bring = [](double start, double end, double shown, double at) {
        if (end > at + shown)
            at = end - shown;
        return std::min(at, start);
    };
    offset = QPointF(bring(area.left(), area.right(), port.width(), offset.x()),
        bring(area.top(), area.bottom(), port.height(), offset.y()));
    if (offset == m_gridScroll->contentOffset())
        return;
    m_gridScroll->setContentOffset(offset);
    // Tiles for the new place are built at once.
    synthesizeViews(false);
}

void SpreadsheetViewController::focusGrid()
{
    // The keys go to the scroll view, whose key presses eventFilter handles.
    if (m_gridScroll)
        m_gridScroll->setFocus(Qt::OtherFocusReason);
}

void SpreadsheetViewController::startEditing(const QString& text)
{
    // The text replaces the field's, the field takes the focus with the caret at its end, and the
    // edit counts as typed.
    m_editTextField->showText(text);
    m_editTextField->setFocus(Qt::OtherFocusReason);
    m_editTextField->end(false);
    m_fieldEditing = true;
}

void SpreadsheetViewController::dropEdit()
{
    // The cell's own value goes back into the field, dropping what was typed, and the keys go back
    // to the grid.
    showSelectedValue();
    focusGrid();
}

bool SpreadsheetViewController::triggerCommand(const QString& name)
{
    auto* item = m_toolBar->findChild<platform::BarButtonItem*>(name, Qt::FindDirectChildrenOnly);
    // Only a button among the toolbar's current items counts: old buttons waiting for deferred
    // deletion may still be children, and a command this selection does not offer does nothing.
    if (!item || !m_toolBar->items().contains(item))
        return false;
    item->trigger();
    return true;
}

// The keys of the grid (inField false) and of the edit field, as a
// spreadsheet answers them. Left, Right and Delete are the field's own
// while it has the focus; Escape on the grid is left to the screen.
bool SpreadsheetViewController::takesKey(const QKeyEvent& key, bool inField) const
{
    // The keypad flag is ignored, so keypad Enter and arrows act as the main keys do.
    const Qt::KeyboardModifiers modifiers = key.modifiers() & ~Qt::KeypadModifier;
    // Alt and Meta combinations are left to others.
    if (modifiers & (Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (modifiers & Qt::ControlModifier) {
        switch (key.key()) {
        case Qt::Key_B:
        case Qt::Key_I:
            return true;
        // Start and end of the text while it is edited.
        case Qt::Key_Home:
        case Qt::Key_End:
            return !inField;
        // The clipboard keys are the field's own while it has the focus.
        case Qt::Key_C:
        case Qt::Key_X:
        case Qt::Key_V:
            return !inField;
        default:
            return false;
        }
    }
    // Return, Tab and Up and Down move the selection even from the field, which stores the edit
    // first.
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Tab:
    case Qt::Key_Backtab:
    case Qt::Key_Up:
    case Qt::Key_Down:
        return true;
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Delete:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_F2:
        return !inField;
    case Qt::Key_Escape:
        return inField;
    default:
        return false;
    }
}

bool SpreadsheetViewController::handleKey(const QKeyEvent& key, bool inField)
{
    const bool shift = key.modifiers() & Qt::ShiftModifier;
    // Keys the grid does not take can still start an edit on the grid.
    if (!takesKey(key, inField)) {
        // A typed character starts editing the selected cell with it.
        const QString text = key.text();
        const auto anchor = m_marks.selection.start;
        // Only on the grid, with input open, no modifier but Shift or keypad, a printable first
        // character, and a single-cell anchor. The character then replaces the field's text.
        if (inField || m_inputClosed || (key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))
            || text.isEmpty() || !text.at(0).isPrint() || !anchor || anchor->x() < 0 || anchor->y() < 0)
            return false;
        startEditing(text);
        return true;
    }
    if (key.modifiers() & Qt::ControlModifier) {
        switch (key.key()) {
        case Qt::Key_B:
            return triggerCommand(QStringLiteral("bold"));
        case Qt::Key_I:
            return triggerCommand(QStringLiteral("italic"));
        case Qt::Key_C:
            return triggerCommand(QStringLiteral("copy"));
        case Qt::Key_V:
            return triggerCommand(QStringLiteral("paste"));
        case Qt::Key_Home:
            selectionTo(Pair(0, 0), shift);
            focusGrid();
            return true;
        case Qt::Key_End:
            // Control+End goes to the sheet's content box, or A1 without a sheet.
            selectionTo(sheet() ? sheet()->contentBox() : Pair(0, 0), shift);
            focusGrid();
            return true;
        default:
            // Control+X: the toolbar's Copy, marked to move.
            if (!triggerCommand(QStringLiteral("copy")))
                return false;
            // The cut is marked only if the copy set a clipboard.
            m_cutPending = m_marks.clipboard.start.has_value();
            return true;
        }
    }
    switch (key.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        // Return goes down, Shift+Return up; neither extends the selection.
        selectionKey(0, shift ? -1 : 1, false);
        break;
    case Qt::Key_Tab:
        selectionKey(1, 0, false);
        break;
    case Qt::Key_Backtab:
        selectionKey(-1, 0, false);
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        selectionKey(0, key.key() == Qt::Key_Up ? -1 : 1, shift);
        break;
    case Qt::Key_Left:
    case Qt::Key_Right:
        selectionKey(key.key() == Qt::Key_Left ? -1 : 1, 0, shift);
        break;
    case Qt::Key_Delete:
        // As the toolbar's Delete.
        deleteClicked();
        break;
    case Qt::Key_Home:
    case Qt::Key_End: {
        const int row = movingCorner(shift).y();
        // The row of the corner that moves, at its first or last column in use.
        selectionTo(Pair(usedColumnEnd(row, key.key() == Qt::Key_End), row), shift);
        break;
    }
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        pageKey(key, shift);
        break;
    case Qt::Key_F2: {
        // Edits the cell's text, the caret at its end.
        const auto anchor = m_marks.selection.start;
        // Only a single cell can be edited, and only while input is open.
        if (m_inputClosed || !anchor || anchor->x() < 0 || anchor->y() < 0)
            return false;
        // F2 and Escape return here and so skip focusGrid below: F2 leaves the focus in the field.
        focusFieldAtEnd();
        m_fieldEditing = true;
        return true;
    }
    case Qt::Key_Escape:
        dropEdit();
        return true;
    default:
        return false;
    }
    // The edit is stored: the keys go to the grid again.
    focusGrid();
    return true;
}

bool SpreadsheetViewController::eventFilter(QObject* watched, QEvent* event)
{
    // Gaining the focus counts as editing, so isEditingField holds before anything is typed.
    if (watched == m_editTextField && event->type() == QEvent::FocusIn)
        m_fieldEditing = true;
    const bool inField = watched == m_editTextField;
    const bool keyEvent = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
    // Keys are handled for the field, the root view and the grid's scroll view. The PageUp or
    // PageDown sent by pageKey passes through untouched.
    if (keyEvent && !m_paging && (inField || watched == view() || watched == m_gridScroll)) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (event->type() == QEvent::KeyPress)
            return handleKey(*key, inField) || DocumentViewController::eventFilter(watched, event);
        // The grid's keys are its own, not shortcuts of the screens around it.
        if (takesKey(*key, inField)) {
            // Accepting the shortcut override stops any shortcut from taking the key, and Qt then
            // delivers it as a key press, which the branch above handles.
            event->accept();
            return true;
        }
    }
    // All other events go to the base class.
    return DocumentViewController::eventFilter(watched, event);
}
