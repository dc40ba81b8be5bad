#pragma once

#include <QRectF>

#include "spreadsheet/Pair.h"

class Spreadsheet;

// A page of the grid: x is the page column and y the page row; -1 in either
// means no page. A page is as large as a tile of the screen that shows it:
// whoever asks gives that size.
class PageNumber : public Pair
{
public:
    PageNumber() = default;
    PageNumber(int x, int y)
        : Pair(x, y)
    {
    }

    // The page holding the sheet coordinates (points) for pages of that
    // size; -1 stays -1.
    static PageNumber pageAtCoordinate(int x, int y, const QSizeF& tile);

    // The page's left and top edges in sheet points, truncated, for pages of
    // that width or height.
    int startCoordinateX(double tileWidth) const;
    int startCoordinateY(double tileHeight) const;

    // The half-open range of columns that touch this page for a frame of
    // that width: the first column whose right edge reaches the page's left
    // edge, and one past the first whose right edge reaches its right edge
    // (the column count when none does). Measured on the given sheet.
    int fromColumnForFrame(const QRectF& frame, const Spreadsheet& sheet) const;
    int toColumnForFrame(const QRectF& frame, const Spreadsheet& sheet) const;
};
