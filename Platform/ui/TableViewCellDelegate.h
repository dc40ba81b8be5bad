#pragma once

#include <QColor>
#include <QStyledItemDelegate>

namespace platform {

class TableView;

// Draws the rows of a TableView: in edit mode a tick circle on the left,
// then the row's image (DecorationRole) as a square of the row height less 4,
// the label (DisplayRole, FontRole), a separator line, and on the right the
// accessory: animated frames from the accessory role when the model gives
// them, else the detail button when shown.
class TableViewCellDelegate : public QStyledItemDelegate
{
    Q_OBJECT
public:
    struct Layout
    {
        QRect tick;
        QRect image;
        QRect label;
        QRect accessory;
    };

    explicit TableViewCellDelegate(TableView* view);

    void setRowHeight(int height) { m_rowHeight = height; }
    int rowHeight() const { return m_rowHeight; }
    void setSectionHeadingHeight(int height) { m_headingHeight = height; }
    void setTextColor(const QColor& color) { m_textColor = color; }
    void setSeparatorColor(const QColor& color) { m_separatorColor = color; }
    void setSelectionColor(const QColor& color) { m_selectionColor = color; }

    // Where the image sits (x from the content's left) and where the label
    // starts and ends; a label left of 0 follows the image.
    void setImageX(int x) { m_imageX = x; }
    void setLabelMargins(int left, int right)
    {
        m_labelLeft = left;
        m_labelRight = right;
    }
    void setSeparatorInset(int left) { m_separatorInset = left; }
    void setShowsDetailButton(bool shows) { m_showsDetailButton = shows; }
    bool showsDetailButton() const { return m_showsDetailButton; }
    void setAccessoryFramesRole(int role) { m_accessoryFramesRole = role; }
    int accessoryFramesRole() const { return m_accessoryFramesRole; }

    Layout layout(const QRect& rowRect, bool editing, bool hasImage) const;

    void paint(
        QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

    // Whether the last paint showed an animated accessory (the view keeps
    // repainting while one is visible).
    bool paintedAnimation() const { return m_paintedAnimation; }
    void resetPaintedAnimation() const { m_paintedAnimation = false; }

private:
    void paintHeading(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const;
    void paintDetailButton(QPainter* painter, const QRect& rect) const;
    bool isHeading(const QModelIndex& index) const;

    TableView* m_view;
    int m_rowHeight = 44;
    int m_headingHeight = 36;
    QColor m_textColor = Qt::white;
    QColor m_separatorColor = QColor(35, 35, 35);
    QColor m_selectionColor = QColor(0, 122, 255);
    int m_imageX = 15;
    int m_labelLeft = -1;
    int m_labelRight = 15;
    int m_separatorInset = 15;
    bool m_showsDetailButton = false;
    int m_accessoryFramesRole = -1;
    mutable bool m_paintedAnimation = false;
};

} // namespace platform
