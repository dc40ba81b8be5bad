#include "SpreadsheetRenderer.h"

#include <algorithm>
#include <cmath>

#include <QPainter>

#include "sheet_screen/SpreadsheetView.h"
#include "spreadsheet/GridConstants.h"
#include "spreadsheet/SheetContext.h"
#include "spreadsheet/Spreadsheet.h"

QSize SpreadsheetRenderer::pageGrid() const
{
    const auto sheet = Spreadsheet::current();
    const QSizeF page = printableRect().size();
    if (!sheet || page.width() <= 0 || page.height() <= 0)
        return {1, 1};
    const Pair box = sheet->contentBox();
    const double width = Pair(box.x(), -1).getCoordinateFarX(*sheet);
    const double height = double(box.y() + 1) * grid::defaultRowHeight;
    return {std::max(1, int(std::ceil(width / page.width()))),
        std::max(1, int(std::ceil(height / page.height())))};
}

int SpreadsheetRenderer::numberOfPages()
{
    const QSize pages = pageGrid();
    return pages.width() * pages.height();
}

void SpreadsheetRenderer::drawPageAtIndex(int index, QPainter& painter, const QRectF& printableRect)
{
    const auto sheet = Spreadsheet::current();
    if (!sheet)
        return;
    const int down = pageGrid().height();
    const PageNumber page(index / down, index % down);
    painter.save();
    painter.translate(printableRect.topLeft());
    painter.setClipRect(QRectF(QPointF(0, 0), printableRect.size()));
    SpreadsheetView::drawPage(painter, *sheet, *SheetContext::current(), page, printableRect.size());
    painter.restore();
}
