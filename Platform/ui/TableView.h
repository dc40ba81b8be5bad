#pragma once

#include <functional>

#include <QColor>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QTreeView>

namespace platform {

class TableViewCellDelegate;

// A list of rows over an item model. Plain tables show the model's rows;
// grouped tables show its top-level rows as section headings with their
// children below. Rows are drawn by a TableViewCellDelegate: an image, a
// label, and on the right a detail button or an accessory image.
//
// Outside edit mode a click on a row reports rowSelected() and a click on the
// detail button accessoryButtonTapped(). In edit mode rows are ticked and
// unticked (rowSelected() / rowDeselected()). Holding the mouse button on a
// row for the long-press duration reports longPressed(), and so does F2 for
// the current row. Delete and the context menu's delete action report
// deleteRequested() for rows the deletion check allows.
class TableView : public QTreeView
{
    Q_OBJECT
public:
    enum class Style { Plain, Grouped };

    explicit TableView(Style style = Style::Plain, QWidget* parent = nullptr);
    ~TableView() override;

    Style style() const { return m_style; }
    TableViewCellDelegate* cellDelegate() const { return m_delegate; }

    void setModel(QAbstractItemModel* model) override;

    void setRowHeight(int height);
    int rowHeight() const;
    void setBackgroundColor(const QColor& color); // invalid: transparent
    void setSeparatorColor(const QColor& color);
    void setTextColor(const QColor& color);

    // Edit mode: rows take ticks instead of opening. Multiple ticks only when
    // allowed during editing.
    void setEditing(bool editing);
    bool isEditing() const { return m_editing; }
    void setAllowsMultipleSelectionDuringEditing(bool allows);
    bool allowsMultipleSelectionDuringEditing() const { return m_multipleDuringEditing; }
    void setAllowsSelectionDuringEditing(bool allows);
    // Whether any row is ticked (cheaper than counting them).
    bool hasSelectedRows() const;
    // The ticked (or selected) rows in row order.
    QModelIndexList indexPathsForSelectedRows() const;
    void deselectRow(const QModelIndex& index);

    void setLongPressDuration(int milliseconds) { m_longPressTimer.setInterval(milliseconds); }
    int longPressDuration() const { return m_longPressTimer.interval(); }
    // The row under a point of the view (viewport coordinates); invalid when none.
    QModelIndex indexPathForRowAtPoint(const QPoint& point) const { return indexAt(point); }

    // Rows that may be deleted; none set means no row may.
    void setCanDeleteRow(std::function<bool(const QModelIndex&)> check) { m_canDeleteRow = std::move(check); }
    void setDeleteActionTitle(const QString& title) { m_deleteActionTitle = title; }

    // The in-place name editor: shown over the row's label with the label's
    // text, all of it selected, and the keyboard focus. Return reports
    // renameReturned(); Escape ends renaming with no report.
    QLineEdit* beginRenaming(const QModelIndex& index);
    void endRenaming();
    QModelIndex renamingIndex() const { return m_renamingIndex; }
    QLineEdit* nameEditor() const { return m_nameEditor; }

    // The label's rectangle of a row, in viewport coordinates.
    QRect labelRect(const QModelIndex& index) const;

signals:
    void rowSelected(const QModelIndex& index);
    void rowDeselected(const QModelIndex& index);
    void accessoryButtonTapped(const QModelIndex& index);
    void longPressed(const QPoint& viewportPoint);
    void renameReturned(const QModelIndex& index, const QString& text);
    void deleteRequested(const QModelIndex& index);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void drawBranches(QPainter*, const QRect&, const QModelIndex&) const override { }
    void rowsInserted(const QModelIndex& parent, int start, int end) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applySelectionMode();
    void onSelectionChanged(const QItemSelection& selected, const QItemSelection& deselected);
    void longPressTimedOut();
    void placeNameEditor();
    bool isSectionHeading(const QModelIndex& index) const;
    // Ticks the rows from the range's first row to `to` (Shift with a click
    // or an arrow in edit mode), unticking the rows the last such range
    // ticked beyond it.
    void tickRangeTo(const QModelIndex& to);

    Style m_style;
    TableViewCellDelegate* m_delegate;
    bool m_editing = false;
    bool m_multipleDuringEditing = false;
    bool m_selectionDuringEditing = true;
    QTimer m_longPressTimer;
    QPoint m_pressPoint;
    bool m_longPressFired = false;
    bool m_pressOnAccessory = false;
    bool m_ignoreRelease = false;
    std::function<bool(const QModelIndex&)> m_canDeleteRow;
    QString m_deleteActionTitle = QStringLiteral("Delete");
    QPointer<QLineEdit> m_nameEditor;
    QPersistentModelIndex m_renamingIndex;
    QPersistentModelIndex m_tickAnchor;
    QPersistentModelIndex m_tickRangeEnd;
    QItemSelection m_tickRange;
    QTimer m_animationTimer;
};

} // namespace platform
