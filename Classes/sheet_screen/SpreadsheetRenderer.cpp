/*
 * Splits a sheet's content into printed pages and draws them. layout divides a page size into rows
 * per page and runs of whole columns. pageGrid and numberOfPages count the resulting pages.
 * drawPageAtIndex recomputes the same layout for the printable rect, picks a column run and a row
 * band from the index, and hands that area of the sheet to SpreadsheetView::drawArea.
 */
#include "SpreadsheetRenderer.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "sheet_screen/SpreadsheetView.h"
#include "sheet_screen/SpreadsheetViewController.h"
#include "spreadsheet/ColumnDefinition.h"
#include "spreadsheet/GridConstants.h"
#include "spreadsheet/Spreadsheet.h"

SpreadsheetRenderer::SpreadsheetRenderer(std::shared_ptr<Spreadsheet> sheet)
    : m_sheet(std::move(sheet))
{
}

SpreadsheetRenderer::Layout SpreadsheetRenderer::layout(const QSizeF& page) const
{
    Layout layout;
    const auto& sheet = m_sheet;
    // Without a sheet, or with an empty page size, the layout is a single page at least 1 point
    // wide.
    if (!sheet || page.width() <= 0 || page.height() <= 0) {
        layout.across.append({0.0, std::max(page.width(), 1.0)});
        return layout;
    }
    const Pair box = sheet->contentBox();
    // Rows: as many whole rows as a page holds, one at the least.
    layout.rowsPerPage = std::max(1, int(std::floor(page.height() / grid::defaultRowHeight)));
    // This is box.y() / rowsPerPage + 1. With 20 rows per page, box.y() 39 gives 2 pages down and
    // box.y() 40 gives 3.
    layout.pagesDown = std::max(1, (box.y() + layout.rowsPerPage) / layout.rowsPerPage);
    // Columns: as many whole columns as a page holds; a column wider than a
    // page fills pages of its own, cut at their edges.
    double left = 0;
    double width = 0;
    for (int c = 0; c <= box.x(); ++c) {
        const double columnWidth = sheet->columnDefinition(c).width();
        // A column that would overflow the page closes the current run. The width > 0 check keeps
        // at least one column in every run.
        if (width > 0 && width + columnWidth > page.width()) {
            layout.across.append({left, width});
            left += width;
            width = 0;
        }
        // A column 250 wide on a page 100 wide gets three pages of its own, at offsets 0, 100 and
        // 200, with widths 100, 100 and 50.
        if (columnWidth > page.width()) {
            for (double part = 0; part < columnWidth; part += page.width())
                layout.across.append({left + part, std::min(page.width(), columnWidth - part)});
            left += columnWidth;
            continue;
        }
        width += columnWidth;
    }
    // The last open run is closed here. A layout with no runs still gets one page.
    if (width > 0 || layout.across.isEmpty())
        layout.across.append({left, std::max(width, 1.0)});
    return layout;
}

QSize SpreadsheetRenderer::pageGrid() const
{
    const Layout pages = layout(printableRect().size());
    return {int(pages.across.size()), pages.pagesDown};
}

int SpreadsheetRenderer::numberOfPages()
{
    const QSize pages = pageGrid();
    return pages.width() * pages.height();
}

void SpreadsheetRenderer::drawPageAtIndex(int index, QPainter& painter, const QRectF& printableRect)
{
    const auto& sheet = m_sheet;
    if (!sheet)
        return;
    const Layout pages = layout(printableRect.size());
    // Pages are numbered down first, then across. With 3 pages down, index 4 is column run 1 and
    // row band 1.
    const int across = index / pages.pagesDown;
    if (index < 0 || across >= pages.across.size())
        return;
    const auto [left, width] = pages.across[across];
    const double rowsHeight = double(pages.rowsPerPage) * grid::defaultRowHeight;
    const QRectF area(left, double(index % pages.pagesDown) * rowsHeight, width,
        std::min(rowsHeight, printableRect.height()));
    const QRectF shown(QPointF(0, 0), area.size());
    painter.save();
    painter.translate(printableRect.topLeft());
    // The grid line closing the last row and column lies on the area's edge.
    painter.setClipRect(shown.adjusted(0, 0, 1, 1));
    SpreadsheetView::drawArea(painter, *sheet, SpreadsheetViewController::marksShown(*sheet), area, shown);
    painter.restore();
}
