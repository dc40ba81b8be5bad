#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "spreadsheet/CellSlot.h"
#include "spreadsheet/ReferenceScanner.h"

class Cell;

// Which formulas of a sheet read which cells, read from the formulas' texts:
// a change then marks for computing again only the formulas it reaches,
// directly or through other formulas. Every cell a formula names counts,
// whichever branch of an IF names it. Made for the sheet as it is; a sheet
// whose formulas change (beyond a few edited ones, which are read again at
// each change) or whose rows and columns move needs a new one.
class FormulaDependents
{
public:
    // A formula cell and its place.
    struct Formula
    {
        int row;
        int column;
        Cell* cell;
    };
    // The formula cells of `rows` (the sheet's, its lock held), in the order
    // of their places.
    static std::vector<Formula> formulasOf(const std::vector<std::vector<CellSlot>>& rows);
    // Reads `formulas`, the formula cells of a sheet of `rows` rows, on
    // several threads (without the sheet's lock: the cells stay valid under
    // a CellLifetime guard). False when they read too widely to be indexed
    // here: every formula is then to be marked instead.
    bool build(std::vector<Formula> formulas, int rows);

    // Formulas stored since the index was made, at these places, which are
    // read again at each change; false when there are too many of them for
    // that, and the index is to be made again.
    bool addEdited(int row, int column, Cell* cell);

    // Marks every formula that reads a changed cell, directly or through
    // other formulas, for computing again; false, having marked nothing,
    // when a changed cell lies beyond the rows indexed.
    bool markReadersOf(int row, int column);

private:
    struct Range
    {
        int fromRow;
        int toRow;
        int fromColumn;
        int toColumn;
        std::uint32_t formula;
        bool covers(int row, int column) const
        {
            return fromRow <= row && row <= toRow && fromColumn <= column && column <= toColumn;
        }
    };
    // The ranges of many formulas from one first row over the same columns,
    // ever longer ones (the running totals of a column): by their last rows.
    struct Group
    {
        int fromRow;
        int fromColumn;
        int toColumn;
        std::vector<std::pair<int, std::uint32_t>> ends; // last row, formula; in order
        size_t marked = 0; // ends from this one on are marked in this change
    };
    struct Edited
    {
        int row;
        int column;
        Cell* cell;
        QList<ReferenceScanner::Operand> operands;
    };

    // A cell read and the formula reading it in one word: the cell's place
    // above, the formula's index in the low kFormulaBits.
    static constexpr int kFormulaBits = 24;
    static std::uint64_t key(int row, int column)
    {
        return (std::uint64_t(std::uint32_t(row)) << 8 | std::uint8_t(column)) << kFormulaBits;
    }
    // Hands `reached` each formula reading (row, column).
    template <class Reached> void readersOf(int row, int column, Reached&& reached);

    static constexpr int kBlockRows = 64;
    int m_rows = 0; // the rows indexed
    std::vector<Formula> m_formulas; // in the order of their places
    std::vector<std::uint64_t> m_cells; // key() | formula, in order
    std::vector<Range> m_ranges;
    std::vector<std::uint32_t> m_blockStarts; // of each block of rows, into m_blockRanges
    std::vector<std::uint32_t> m_blockRanges; // ranges reaching into each block, block by block
    std::vector<Group> m_groups;
    std::vector<Edited> m_edited;
};
