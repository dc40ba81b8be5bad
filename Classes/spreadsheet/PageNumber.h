#pragma once

#include "spreadsheet/Pair.h"

// A page of the grid: x is the page column and y the page row; -1 in either
// means no page.
class PageNumber : public Pair
{
public:
    PageNumber() = default;
    PageNumber(int x, int y)
        : Pair(x, y)
    {
    }

    // The page holding the sheet coordinates (points); -1 stays -1.
    static PageNumber pageAtCoordinate(int x, int y);
};
