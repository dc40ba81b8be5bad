/*
 * Sets up a QTreeView to act as a one-column list, either flat or grouped, where top-level rows
 * are section headings kept expanded. Outside edit mode it handles clicks itself: a press records
 * the row and starts a long-press timer, and the release reports the row through rowSelected or
 * accessoryButtonTapped, unless the timer fired first and emitted longPressed. In edit mode the
 * base class handles selection and onSelectionChanged reports ticks, with shift-click and
 * shift-arrows ticking a contiguous range. A QLineEdit made on demand covers a row's label for
 * renaming and is moved back over it on every resize and scroll. TableViewCellDelegate paints the
 * rows and gives the accessory and label rectangles.
 */
#include "TableView.h"

#include <algorithm>
#include <vector>

#include <QContextMenuEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QSet>

#include "ui/TableViewCellDelegate.h"

namespace platform {

TableView::TableView(Style style, QWidget* parent)
    : QTreeView(parent)
    , m_style(style)
    , m_delegate(new TableViewCellDelegate(this))
{
    // Row height and colours are forwarded to this delegate, which paints every row.
    setItemDelegate(m_delegate);
    setHeaderHidden(true);
    // No root decoration, indentation or expansion by the user, so child rows look like plain rows
    // under their heading.
    setRootIsDecorated(false);
    setIndentation(0);
    setItemsExpandable(false);
    // Only the plain style is laid out with the uniform-row-height assumption.
    setUniformRowHeights(style == Style::Plain);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Renaming goes through the name editor of beginRenaming(), not Qt's item editors.
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setFrameShape(QFrame::NoFrame);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    // Without tracking, move events arrive only while a button is held, which is all
    // mouseMoveEvent() needs.
    setMouseTracking(false);
    applySelectionMode();

    m_longPressTimer.setSingleShot(true);
    // A hold of 1000 ms that moves no more than 10 px becomes a long press.
    m_longPressTimer.setInterval(1000);
    connect(&m_longPressTimer, &QTimer::timeout, this, &TableView::longPressTimedOut);

    // Repaints while an animated accessory is on screen, then stops.
    m_animationTimer.setInterval(100);
    // Each tick stops the timer if the delegate drew no animation since the last tick; otherwise
    // it clears that mark and repaints, so the next tick can tell again.
    connect(&m_animationTimer, &QTimer::timeout, this, [this] {
        if (!m_delegate->paintedAnimation()) {
            m_animationTimer.stop();
            return;
        }
        m_delegate->resetPaintedAnimation();
        viewport()->update();
    });
}

TableView::~TableView() = default;

void TableView::setModel(QAbstractItemModel* model)
{
    // The row being renamed belongs to the old model.
    endRenaming();
    QTreeView::setModel(model);
    // setModel() replaces the selection model, so the connection is made again each time.
    if (selectionModel())
        connect(
            selectionModel(), &QItemSelectionModel::selectionChanged, this, &TableView::onSelectionChanged);
    if (model) {
        // A reset removes the renamed row and collapses every item, so grouped sections are
        // expanded again.
        connect(model, &QAbstractItemModel::modelReset, this, [this] {
            endRenaming();
            if (m_style == Style::Grouped)
                expandAll();
        });
        // Changed data may bring an animated accessory, so the repaint timer is restarted to
        // check.
        connect(model, &QAbstractItemModel::dataChanged, this, [this] {
            if (!m_animationTimer.isActive())
                m_animationTimer.start();
        });
    }
    if (m_style == Style::Grouped)
        expandAll();
    // The timer runs once after each model change, so the first paint can tell whether animation
    // is needed.
    m_animationTimer.start();
}

void TableView::setRowHeight(int height)
{
    m_delegate->setRowHeight(height);
    // A delayed layout is scheduled so rows take the new height.
    scheduleDelayedItemsLayout();
}

int TableView::rowHeight() const
{
    return m_delegate->rowHeight();
}

void TableView::setBackgroundColor(const QColor& color)
{
    // An invalid colour lets what lies behind the table show through.
    const QColor fill = color.isValid() ? color : QColor(Qt::transparent);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, fill);
    palette.setColor(QPalette::Window, fill);
    palette.setColor(QPalette::AlternateBase, fill);
    setPalette(palette);
    // Only a valid colour fills the viewport; otherwise it stays unpainted.
    viewport()->setAutoFillBackground(color.isValid());
    setAutoFillBackground(false);
    if (!color.isValid())
        setFrameShape(QFrame::NoFrame);
}

void TableView::setSeparatorColor(const QColor& color)
{
    m_delegate->setSeparatorColor(color);
    viewport()->update();
}

void TableView::setTextColor(const QColor& color)
{
    m_delegate->setTextColor(color);
    viewport()->update();
}

void TableView::setEditing(bool editing)
{
    if (m_editing == editing)
        return;
    endRenaming();
    m_editing = editing;
    // A new session starts with no anchor, so the first shift-click does not extend an old range.
    m_tickAnchor = QPersistentModelIndex();
    m_tickRange.clear();
    clearSelection();
    applySelectionMode();
    viewport()->update();
}

void TableView::setAllowsMultipleSelectionDuringEditing(bool allows)
{
    m_multipleDuringEditing = allows;
    applySelectionMode();
}

void TableView::setAllowsSelectionDuringEditing(bool allows)
{
    m_selectionDuringEditing = allows;
    applySelectionMode();
}

void TableView::applySelectionMode()
{
    // Ticking several rows in edit mode does not depend on plain selection
    // being allowed there.
    if (!m_editing)
        setSelectionMode(QAbstractItemView::SingleSelection);
    else if (m_multipleDuringEditing)
        setSelectionMode(QAbstractItemView::MultiSelection);
    else
        setSelectionMode(
            m_selectionDuringEditing ? QAbstractItemView::SingleSelection : QAbstractItemView::NoSelection);
}

bool TableView::hasSelectedRows() const
{
    return selectionModel() && selectionModel()->hasSelection();
}

QModelIndexList TableView::indexPathsForSelectedRows() const
{
    if (!selectionModel())
        return {};
    // Read from the selection's ranges: the selection model's own list of
    // rows takes time quadratic in the number of separately ticked rows.
    const QItemSelection selection = selectionModel()->selection();
    // A range counts as selected rows only if it spans every column of its parent.
    const auto wholeRows = [this](const QItemSelectionRange& range) {
        return range.isValid() && range.left() == 0
            && range.right() == model()->columnCount(range.parent()) - 1;
    };
    QModelIndexList rows;
    // When no range has a valid parent, every selected row is top-level.
    if (std::none_of(selection.cbegin(), selection.cend(),
            [](const QItemSelectionRange& range) { return range.parent().isValid(); })) {
        // A plain list (the common case, and thousands of ticks): the row
        // numbers alone tell the order.
        std::vector<int> numbers;
        for (const QItemSelectionRange& range : selection) {
            if (wholeRows(range)) {
                for (int row = range.top(); row <= range.bottom(); ++row)
                    numbers.push_back(row);
            }
        }
        // Ranges may overlap or come in any order; ranges 5..6 and 2..3 give rows 2, 3, 5, 6.
        std::sort(numbers.begin(), numbers.end());
        numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
        rows.reserve(qsizetype(numbers.size()));
        for (const int row : numbers)
            rows.append(model()->index(row, 0));
        return rows;
    }
    // With nested rows the indexes themselves are deduplicated with a set.
    QSet<QModelIndex> seen;
    for (const QItemSelectionRange& range : selection) {
        if (!wholeRows(range))
            continue;
        for (int row = range.top(); row <= range.bottom(); ++row) {
            const QModelIndex index = model()->index(row, 0, range.parent());
            if (!seen.contains(index)) {
                seen.insert(index);
                rows.append(index);
            }
        }
    }
    // Rows are sorted by their parent's row, then by their own row, so sections follow heading
    // order.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) {
        if (a.parent() != b.parent())
            return a.parent().row() < b.parent().row();
        return a.row() < b.row();
    });
    return rows;
}

void TableView::deselectRow(const QModelIndex& index)
{
    if (selectionModel())
        selectionModel()->select(index, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

bool TableView::isSectionHeading(const QModelIndex& index) const
{
    // Only the grouped style has headings, namely its top-level rows.
    return m_style == Style::Grouped && index.isValid() && !index.parent().isValid();
}

void TableView::onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected)
{
    // Outside edit mode a click opens its row (mouseReleaseEvent); here only
    // ticks are reported.
    if (!m_editing)
        return;
    // indexes() lists every column of a row; keeping column 0 gives one signal per row.
    for (const QModelIndex& index : selected.indexes()) {
        if (index.column() == 0)
            emit rowSelected(index);
    }
    for (const QModelIndex& index : deselected.indexes()) {
        if (index.column() == 0)
            emit rowDeselected(index);
    }
}

void TableView::mousePressEvent(QMouseEvent* event)
{
    // These flags describe the current press only and are cleared on each new one.
    m_longPressFired = false;
    m_pressOnAccessory = false;
    m_ignoreRelease = false;
    const QModelIndex index = indexAt(event->position().toPoint());
    if (event->button() == Qt::LeftButton) {
        m_pressPoint = event->position().toPoint();
        m_longPressTimer.start();
        // A press on the accessory, outside edit mode and not on a heading, leaves the current row
        // unchanged; the release then reports accessoryButtonTapped.
        if (index.isValid() && !m_editing && !isSectionHeading(index)) {
            const auto parts = m_delegate->layout(visualRect(index), false, true);
            if (parts.accessory.contains(m_pressPoint)) {
                m_pressOnAccessory = true;
                return;
            }
        }
    }
    // Headings take no press; the long-press timer still runs.
    if (isSectionHeading(index))
        return;
    if (!m_editing) {
        // A click opens its row; it is reported on release, so that a long
        // press can still turn into a rename instead.
        setFocus(Qt::MouseFocusReason);
        // Only the current row moves here; the selection changes on release.
        if (index.isValid())
            setCurrentIndex(index);
        return;
    }
    // In multi-selection a shift-press ticks a range; a plain press sets a new anchor and lets the
    // base class toggle the row.
    if (selectionMode() == QAbstractItemView::MultiSelection && index.isValid()
        && event->button() == Qt::LeftButton) {
        if (event->modifiers() & Qt::ShiftModifier) {
            setFocus(Qt::MouseFocusReason);
            tickRangeTo(index);
            return;
        }
        m_tickAnchor = index;
        m_tickRange.clear();
    }
    QTreeView::mousePressEvent(event);
}

void TableView::tickRangeTo(const QModelIndex& to)
{
    // The range starts at the row last clicked, or where the arrows alone
    // moved the current row since.
    const QModelIndex current = currentIndex();
    // The anchor is replaced when none is set, or when the current row has moved to a row that is
    // neither the anchor nor the last range end, for example by the arrows alone.
    if (!m_tickAnchor.isValid()
        || (current.isValid() && current != QModelIndex(m_tickAnchor)
            && current != QModelIndex(m_tickRangeEnd))) {
        m_tickAnchor = QPersistentModelIndex(current.isValid() ? current : to);
        m_tickRange.clear();
    }
    // Example: anchor row 3 and target row 7 tick rows 3 to 7; a later target row 5 ticks 3 to 5,
    // and the untick below clears rows 6 and 7.
    const QModelIndex first = model()->index(std::min(m_tickAnchor.row(), to.row()), 0, to.parent());
    const QModelIndex last = model()->index(std::max(m_tickAnchor.row(), to.row()), 0, to.parent());
    const QItemSelection range(first, last);
    // The previous range minus the new one is unticked, leaving rows ticked separately outside the
    // range alone.
    QItemSelection untick = m_tickRange;
    untick.merge(range, QItemSelectionModel::Deselect);
    selectionModel()->select(untick, QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    selectionModel()->select(range, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    m_tickRange = range;
    m_tickRangeEnd = to;
    // NoUpdate moves the current row without changing the selection again.
    selectionModel()->setCurrentIndex(to, QItemSelectionModel::NoUpdate);
    scrollTo(to);
}

void TableView::mouseMoveEvent(QMouseEvent* event)
{
    // Moving more than 10 px, by Manhattan length, cancels the long press.
    if (m_longPressTimer.isActive() && (event->position().toPoint() - m_pressPoint).manhattanLength() > 10)
        m_longPressTimer.stop();
    // Outside edit mode moves are not passed on, so dragging selects nothing.
    if (m_editing)
        QTreeView::mouseMoveEvent(event);
}

void TableView::mouseReleaseEvent(QMouseEvent* event)
{
    m_longPressTimer.stop();
    // A release after a long press opens nothing.
    if (m_longPressFired) {
        m_longPressFired = false;
        return;
    }
    // This is the release after a double click.
    if (m_ignoreRelease) {
        m_ignoreRelease = false;
        if (m_editing)
            QTreeView::mouseReleaseEvent(event);
        return;
    }
    const QModelIndex index = indexAt(event->position().toPoint());
    // Releases with another button, off any row or on a heading open nothing.
    if (event->button() != Qt::LeftButton || !index.isValid() || isSectionHeading(index)) {
        if (m_editing)
            QTreeView::mouseReleaseEvent(event);
        return;
    }
    if (m_editing) {
        QTreeView::mouseReleaseEvent(event);
        return;
    }
    if (m_pressOnAccessory) {
        emit accessoryButtonTapped(index);
        return;
    }
    // Outside edit mode onSelectionChanged reports nothing, so the row is reported here.
    selectionModel()->select(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    emit rowSelected(index);
}

void TableView::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The first click already opened its row, and what lies under the
    // pointer now may be the screen it opened: the second click opens nothing.
    m_ignoreRelease = true;
    // Outside edit mode the base class never sees the double click.
    if (m_editing)
        QTreeView::mouseDoubleClickEvent(event);
}

void TableView::longPressTimedOut()
{
    m_longPressFired = true;
    // The point is in viewport coordinates.
    emit longPressed(m_pressPoint);
}

void TableView::keyPressEvent(QKeyEvent* event)
{
    const QModelIndex current = currentIndex();
    switch (event->key()) {
    // F2 acts as a long press at the centre of the current row.
    case Qt::Key_F2:
        if (current.isValid() && !isSectionHeading(current)) {
            emit longPressed(visualRect(current).center());
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (current.isValid() && !isSectionHeading(current) && !m_editing) {
            selectionModel()->select(
                current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            emit rowSelected(current);
            return;
        }
        break;
    case Qt::Key_Up:
    case Qt::Key_Down:
        if (m_editing && selectionMode() == QAbstractItemView::MultiSelection
            && (event->modifiers() & Qt::ShiftModifier)) {
            // The arrow move is computed without Shift, so the base class does not change the
            // selection while tickRangeTo() ticks.
            const QModelIndex next = moveCursor(
                event->key() == Qt::Key_Up ? MoveUp : MoveDown, event->modifiers() & ~Qt::ShiftModifier);
            if (next.isValid() && !isSectionHeading(next))
                tickRangeTo(next);
            // The key is consumed even when there is no next row.
            return;
        }
        break;
    case Qt::Key_Delete:
        // With no m_canDeleteRow callback set, Delete goes to the base class.
        if (current.isValid() && m_canDeleteRow && m_canDeleteRow(current)) {
            emit deleteRequested(current);
            return;
        }
        break;
    default:
        break;
    }
    QTreeView::keyPressEvent(event);
}

void TableView::contextMenuEvent(QContextMenuEvent* event)
{
    const QModelIndex index = indexAt(event->pos());
    // The menu appears only for rows the callback allows to be deleted.
    if (!index.isValid() || !m_canDeleteRow || !m_canDeleteRow(index))
        return;
    QMenu menu(this);
    QAction* remove = menu.addAction(m_deleteActionTitle);
    if (menu.exec(event->globalPos()) == remove)
        emit deleteRequested(index);
}

void TableView::rowsInserted(const QModelIndex& parent, int start, int end)
{
    QTreeView::rowsInserted(parent, start, end);
    // New top-level rows in the grouped style are headings and are expanded so their rows show.
    if (m_style == Style::Grouped && !parent.isValid()) {
        for (int row = start; row <= end; ++row)
            expand(model()->index(row, 0));
    }
}

QRect TableView::labelRect(const QModelIndex& index) const
{
    // The label's place depends on edit mode and on whether the row has an icon.
    return m_delegate->layout(visualRect(index), m_editing, index.data(Qt::DecorationRole).isValid()).label;
}

QLineEdit* TableView::beginRenaming(const QModelIndex& index)
{
    if (!index.isValid())
        return nullptr;
    // The editor is made on first use and reused; the event filter lets eventFilter() see its
    // keys.
    if (!m_nameEditor) {
        m_nameEditor = new QLineEdit(viewport());
        m_nameEditor->setObjectName(QStringLiteral("nameEditor"));
        m_nameEditor->installEventFilter(this);
    }
    // A persistent index follows the row when rows are inserted or removed above it.
    m_renamingIndex = index;
    const QVariant font = index.data(Qt::FontRole);
    m_nameEditor->setFont(font.isValid() ? font.value<QFont>() : this->font());
    m_nameEditor->setText(index.data(Qt::DisplayRole).toString());
    placeNameEditor();
    m_nameEditor->selectAll();
    m_nameEditor->show();
    m_nameEditor->setFocus(Qt::OtherFocusReason);
    viewport()->update();
    return m_nameEditor;
}

void TableView::endRenaming()
{
    if (m_nameEditor) {
        // Focus goes back to the table only if the editor held it.
        const bool hadFocus = m_nameEditor->hasFocus();
        m_nameEditor->hide();
        if (hadFocus)
            setFocus(Qt::OtherFocusReason);
    }
    m_renamingIndex = QPersistentModelIndex();
    viewport()->update();
}

void TableView::placeNameEditor()
{
    if (!m_nameEditor || !m_renamingIndex.isValid())
        return;
    const QRect label = labelRect(m_renamingIndex);
    // The editor is at least 20 px tall and centred on the label's middle.
    const int height = std::max(20, m_nameEditor->sizeHint().height());
    m_nameEditor->setGeometry(label.left(), label.center().y() - height / 2, label.width(), height);
}

void TableView::resizeEvent(QResizeEvent* event)
{
    QTreeView::resizeEvent(event);
    // Keeps the editor over its label after the row geometry changes.
    placeNameEditor();
}

void TableView::scrollContentsBy(int dx, int dy)
{
    QTreeView::scrollContentsBy(dx, dy);
    // The editor is placed by hand, so it must follow the rows when they scroll.
    placeNameEditor();
}

bool TableView::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_nameEditor && event->type() == QEvent::KeyPress) {
        switch (static_cast<QKeyEvent*>(event)->key()) {
        case Qt::Key_Escape:
            // Escape leaves renaming without emitting renameReturned.
            endRenaming();
            return true;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            // The field takes its Return whole: the line edit would pass it
            // on to the list, which opens the row under the field.
            if (m_renamingIndex.isValid())
                emit renameReturned(m_renamingIndex, m_nameEditor->text());
            return true;
        default:
            break;
        }
    }
    return QTreeView::eventFilter(watched, event);
}

} // namespace platform
