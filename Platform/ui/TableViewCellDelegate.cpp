/*
 * Paints and sizes the rows of a TableView. In a grouped table, top-level indexes are headings
 * drawn as upper-case grey text at the heading height. Other rows go through layout(), which
 * splits the row rectangle into tick, image, label and accessory rectangles, and paint() fills
 * those from the model's decoration, font and display data. The view's editing state swaps the
 * right-hand accessory column for a tick column on the left. The row being renamed is painted
 * without its label, and rows with animation frames draw one frame picked by the clock and set
 * m_paintedAnimation.
 */
#include "TableViewCellDelegate.h"

#include <QDateTime>
#include <QIcon>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include "ui/TableView.h"

namespace platform {

namespace {
constexpr int kTickWidth = 38;
constexpr int kAccessoryColumnWidth = 44;
} // namespace

TableViewCellDelegate::TableViewCellDelegate(TableView* view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
}

bool TableViewCellDelegate::isHeading(const QModelIndex& index) const
{
    // Only the Grouped style has headings, and only indexes without a parent are headings; every
    // row of a plain table is painted as a row.
    return m_view->style() == TableView::Style::Grouped && !index.parent().isValid();
}

TableViewCellDelegate::Layout TableViewCellDelegate::layout(
    const QRect& rowRect, bool editing, bool hasImage) const
{
    Layout result;
    int left = rowRect.left();
    // While editing, the tick column takes the leftmost 38 pixels, and every other part shifts
    // right by that much.
    if (editing) {
        result.tick = QRect(left, rowRect.top(), kTickWidth, rowRect.height());
        left += kTickWidth;
    }
    // The image is a square 4 pixels shorter than the row, 2 pixels from its top: a 44-pixel row
    // gives a 40 by 40 square.
    const int side = rowRect.height() - 4;
    if (hasImage)
        result.image = QRect(left + m_imageX, rowRect.top() + 2, side, side);
    const bool showsAccessory = !editing;
    int right = rowRect.right() + 1;
    if (showsAccessory)
        result.accessory
            = QRect(right - kAccessoryColumnWidth, rowRect.top(), kAccessoryColumnWidth, rowRect.height());
    // A non-negative m_labelLeft places the label at a fixed offset from the left; otherwise it
    // starts 15 pixels past the image or the left edge. Example: left 0, m_imageX 10 and a
    // 40-pixel image put the image's right edge at 49 and the label at 65.
    const int labelLeft
        = m_labelLeft >= 0 ? left + m_labelLeft : (hasImage ? result.image.right() + 1 + 15 : left + 15);
    // The label's right edge is inset by the larger of m_labelRight and the accessory column (when
    // shown), and the width is clamped at zero.
    const int labelRight = right - std::max(m_labelRight, showsAccessory ? kAccessoryColumnWidth : 0);
    result.label = QRect(labelLeft, rowRect.top(), std::max(0, labelRight - labelLeft), rowRect.height());
    return result;
}

QSize TableViewCellDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // The width follows the view; the height is fixed per kind of row.
    return QSize(option.rect.width(), isHeading(index) ? m_headingHeight : m_rowHeight);
}

void TableViewCellDelegate::paint(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    if (isHeading(index)) {
        paintHeading(painter, option, index);
        return;
    }
    painter->save();
    const bool editing = m_view->isEditing();
    const bool selected = option.state & QStyle::State_Selected;
    const QVariant decoration = index.data(Qt::DecorationRole);
    const bool hasImage = decoration.isValid();
    const Layout parts = layout(option.rect, editing, hasImage);

    // The fill marks selection only outside editing; in edit mode the filled tick circle shows it
    // instead.
    if (selected && !editing)
        painter->fillRect(option.rect, m_selectionColor);

    if (editing) {
        const QRectF circle = QRectF(0, 0, 22, 22).translated(parts.tick.center() - QPointF(10, 10));
        painter->setRenderHint(QPainter::Antialiasing);
        if (selected) {
            painter->setPen(Qt::NoPen);
            painter->setBrush(m_selectionColor);
            painter->drawEllipse(circle);
            QPainterPath tick;
            tick.moveTo(circle.left() + 6, circle.center().y());
            tick.lineTo(circle.left() + 10, circle.bottom() - 6);
            tick.lineTo(circle.right() - 5, circle.top() + 6);
            painter->setPen(QPen(Qt::white, 2));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(tick);
        } else {
            painter->setPen(QPen(QColor(128, 128, 128), 1.5));
            painter->setBrush(Qt::NoBrush);
            painter->drawEllipse(circle);
        }
    }

    if (hasImage) {
        // The decoration is tried as a QPixmap, then as a QImage, then as a QIcon rendered at the
        // image square's size and the device's pixel ratio.
        QPixmap pixmap = decoration.value<QPixmap>();
        if (pixmap.isNull())
            pixmap = QPixmap::fromImage(decoration.value<QImage>());
        if (pixmap.isNull() && decoration.canConvert<QIcon>()) {
            const qreal scale = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
            pixmap = decoration.value<QIcon>().pixmap(parts.image.size(), scale);
        }
        if (!pixmap.isNull()) {
            // Scaled to fit the square, keeping its proportions.
            const QSizeF size
                = pixmap.deviceIndependentSize().scaled(parts.image.size(), Qt::KeepAspectRatio);
            QRectF target(QPointF(), size);
            target.moveCenter(QRectF(parts.image).center());
            painter->setRenderHint(QPainter::SmoothPixmapTransform);
            painter->drawPixmap(target, pixmap, QRectF(pixmap.rect()));
        }
    }

    // The renamed row's label is skipped so the name editor covers nothing but the background.
    if (index != m_view->renamingIndex()) {
        const QVariant font = index.data(Qt::FontRole);
        if (font.isValid())
            painter->setFont(font.value<QFont>());
        painter->setPen(m_textColor);
        const QString text = painter->fontMetrics().elidedText(
            index.data(Qt::DisplayRole).toString(), Qt::ElideMiddle, parts.label.width());
        painter->drawText(parts.label, Qt::AlignLeft | Qt::AlignVCenter, text);
    }

    if (!parts.accessory.isNull()) {
        const QVariant frames = m_accessoryFramesRole >= 0 ? index.data(m_accessoryFramesRole) : QVariant();
        const QList<QPixmap> pixmaps = frames.value<QList<QPixmap>>();
        if (!pixmaps.isEmpty()) {
            // The frames run through once a second.
            const qint64 step = (QDateTime::currentMSecsSinceEpoch() % 1000) * pixmaps.size() / 1000;
            const QPixmap& frame = pixmaps.at(int(step));
            QRect target(QPoint(), QSize(24, 24));
            target.moveCenter(parts.accessory.center());
            painter->drawPixmap(target, frame);
            m_paintedAnimation = true;
        } else if (m_showsDetailButton) {
            paintDetailButton(painter, parts.accessory);
        }
    }

    painter->setPen(m_separatorColor);
    // The separator runs along the row's bottom edge, from m_separatorInset to the right edge.
    painter->drawLine(option.rect.left() + m_separatorInset, option.rect.bottom(), option.rect.right(),
        option.rect.bottom());
    painter->restore();
}

void TableViewCellDelegate::paintDetailButton(QPainter* painter, const QRect& rect) const
{
    QRectF circle(0, 0, 22, 22);
    circle.moveCenter(QRectF(rect).center());
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setPen(QPen(m_selectionColor, 1.5));
    painter->setBrush(Qt::NoBrush);
    painter->drawEllipse(circle);
    QFont font = painter->font();
    font.setBold(true);
    font.setItalic(false);
    font.setPixelSize(14);
    painter->setFont(font);
    painter->drawText(circle, Qt::AlignCenter, QStringLiteral("i"));
}

void TableViewCellDelegate::paintHeading(
    QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    painter->save();
    QFont font = painter->font();
    font.setPointSizeF(font.pointSizeF() * 0.9);
    painter->setFont(font);
    painter->setPen(QColor(142, 142, 147));
    // Heading text is inset 15 pixels on each side at 90% of the font size, and sits on a baseline
    // 6 pixels above the bottom edge.
    const QRect textRect = option.rect.adjusted(15, 0, -15, -6);
    painter->drawText(
        textRect, Qt::AlignLeft | Qt::AlignBottom, index.data(Qt::DisplayRole).toString().toUpper());
    painter->restore();
}

} // namespace platform
