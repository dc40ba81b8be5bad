/*
 * Draws the column letters and separators for the columns this strip shows, and maps a point to a
 * column. Both read the controller's sheet and shift by the page's start coordinate, so the
 * strip's x of 0 lines up with the page's first column. Without a sheet, only the bottom separator
 * is drawn and every point maps to column 0.
 */
#include "ColumnHeadingView.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "sheet_screen/SpreadsheetTileController.h"
#include "spreadsheet/ColumnDefinition.h"
#include "spreadsheet/GridConstants.h"
#include "spreadsheet/ReferenceScanner.h"
#include "spreadsheet/Spreadsheet.h"

QString ColumnHeadingView::itolabel(int column)
{
    return ReferenceScanner::lettersFromColumn(column);
}

Pair ColumnHeadingView::pairAt(const QPointF& point) const
{
    const auto sheet = controller() ? controller()->sheet() : nullptr;
    const int column = sheet
        ? sheet->columnAtCoordinateX(std::trunc(point.x() + pageNumber().startCoordinateX(width())))
        : 0;
    return Pair(column, -1);
}

void ColumnHeadingView::draw(QPainter& painter, const QRect& exposed)
{
    const int rowH = grid::defaultRowHeight;
    const int pad = grid::paddingLeft;
    if (const auto sheet = controller() ? controller()->sheet() : nullptr) {
        const double startX = pageNumber().startCoordinateX(width());
        const QRectF frame(QPointF(0, 0), size());
        const QList<ColumnDefinition> columns = sheet->columnDefinitions();
        int c0 = std::max(pageNumber().fromColumnForFrame(frame, *sheet), 0);
        if (c0 >= grid::maxColumns)
            c0 = grid::maxColumns - 1;
        const int toCol
            = std::min({pageNumber().toColumnForFrame(frame, *sheet), grid::maxColumns, int(columns.size())});
        for (int c = c0; c < toCol; ++c) {
            const double left = columns[c].absoluteX() - startX;
            const double x = left + columns[c].width() - 1;
            // Columns wholly outside the exposed rect, with one pixel of slack on each side, are
            // skipped.
            if (left > exposed.right() + 1 || x < exposed.left() - 1)
                continue;
            // The separator sits on the column's last pixel, at its left edge plus width minus 1.
            strokeSeparator(painter, QPointF(x, 0), QPointF(x, height()));
            drawLabel(painter, QRectF(left + pad, 0, columns[c].width() - pad, rowH), itolabel(c));
        }
    }
    strokeSeparator(painter, QPointF(0, rowH), QPointF(width(), rowH));
}
