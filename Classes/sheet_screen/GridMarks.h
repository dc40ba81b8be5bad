#pragma once

#include <optional>

#include "spreadsheet/Pair.h"

// A range of the grid as a selection or a copy marks it: the anchor and the
// far corner. The far corner is absent for one cell, column or row, and never
// lies left of or above the anchor. A row of -1 stands for whole columns, a
// column of -1 for whole rows; no anchor, or (-1, -1), marks nothing.
struct CellRange
{
    std::optional<Pair> start;
    std::optional<Pair> end;

    bool operator==(const CellRange& other) const = default;
};

// What one grid screen marks on its tiles: its selection and the range it
// copied. Each screen keeps its own, on the main thread; a range is read and
// replaced whole.
struct GridMarks
{
    CellRange selection;
    CellRange clipboard;

    bool operator==(const GridMarks& other) const = default;
};
