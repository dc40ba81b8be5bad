/*
 * Row heading strip: it sizes itself to fit the widest row number, maps a strip point to a
 * whole-row pair through the sheet, and draws a separator and a 1-based number for each row that
 * touches the exposed part of its page.
 */
#include "RowHeadingView.h"

#include <algorithm>
#include <cmath>

#include <QFontMetricsF>
#include <QPainter>

#include "sheet_screen/SpreadsheetTileController.h"
#include "spreadsheet/GridConstants.h"
#include "spreadsheet/Spreadsheet.h"

int RowHeadingView::widthForRows(int lastRow)
{
    // Digits are measured at their widest, so the strip keeps its width
    // while the numbers keep their count of digits.
    const QFontMetricsF metrics(labelFont());
    double digit = 0;
    for (char c = '0'; c <= '9'; ++c)
        digit = std::max(digit, metrics.horizontalAdvance(QLatin1Char(c)));
    // A lastRow of 0 or below still counts as one digit. A lastRow of 12345 counts as 5 digits.
    // The result is never narrower than rowHeadingWidth.
    const int digits = int(QString::number(std::max(lastRow, 1)).size());
    const int needed = int(std::ceil(digit * digits)) + 2 * grid::paddingLeft;
    return std::max(grid::rowHeadingWidth, needed);
}

Pair RowHeadingView::pairAt(const QPointF& point) const
{
    const auto sheet = controller() ? controller()->sheet() : nullptr;
    // Without a sheet this gives row 0. Otherwise the point's y is offset by the page's start and
    // truncated.
    const int row = sheet
        ? sheet->rowAtCoordinateY(std::trunc(point.y() + pageNumber().startCoordinateY(height())))
        : 0;
    return Pair(-1, row);
}

void RowHeadingView::draw(QPainter& painter, const QRect& exposed)
{
    const int rowH = grid::defaultRowHeight;
    const int pad = grid::paddingLeft;
    const double frameH = height();
    const int firstRow = int(std::floor(pageNumber().y() * frameH / rowH));
    // rowEnd runs one past the rounded-up count, so a row cut by the bottom edge is still drawn.
    const long long rowEnd = (long long)(std::ceil(firstRow + frameH / rowH)) + 1;
    const int r0 = std::max(firstRow, 0);
    const double top = double(r0) * rowH - pageNumber().y() * frameH;
    for (long long t = 0; r0 + t < rowEnd; ++t) {
        const double y = top + double(t) * rowH;
        // Rows more than a point outside the exposed part are skipped. Row r0 + t is labelled r0 +
        // t + 1.
        if (y > exposed.bottom() + 1 || y + rowH < exposed.top() - 1)
            continue;
        strokeSeparator(painter, QPointF(0, y), QPointF(width(), y));
        drawLabel(painter, QRectF(0, y, width() - pad, rowH), QString::number(r0 + t + 1));
    }
    // The right edge line sits on the strip's last pixel column.
    const double x = width() - 1;
    strokeSeparator(painter, QPointF(x, 0), QPointF(x, frameH));
}
