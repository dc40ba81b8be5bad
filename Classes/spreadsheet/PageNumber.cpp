/*
 * Maps sheet coordinates to pages of a caller-given tile size, and pages back to their pixel edges
 * and to the columns they span.
 */
#include "PageNumber.h"

#include <cmath>

#include "spreadsheet/Spreadsheet.h"

PageNumber PageNumber::pageAtCoordinate(int x, int y, const QSizeF& tile)
{
    auto page = [](int coordinate, double size) {
        if (coordinate == -1)
            return -1;
        // A tile of no size puts everything on page 0 rather than dividing by zero.
        if (size <= 0)
            return 0;
        // Floor, so x 250 with tiles 100 wide is page 2.
        return static_cast<int>(std::floor(coordinate / size));
    };
    return PageNumber(page(x, tile.width()), page(y, tile.height()));
}

int PageNumber::startCoordinateX(double tileWidth) const
{
    return static_cast<int>(x() * tileWidth);
}

int PageNumber::startCoordinateY(double tileHeight) const
{
    return static_cast<int>(y() * tileHeight);
}

int PageNumber::fromColumnForFrame(const QRectF& frame, const Spreadsheet& sheet) const
{
    return sheet.columnAtCoordinateX(frame.width() * x());
}

int PageNumber::toColumnForFrame(const QRectF& frame, const Spreadsheet& sheet) const
{
    const int count = sheet.columnDefinitionCount();
    const int column = sheet.columnAtCoordinateX(frame.width() * (x() + 1));
    // A right edge beyond the last column gives the column count.
    return column < count ? column + 1 : count;
}
