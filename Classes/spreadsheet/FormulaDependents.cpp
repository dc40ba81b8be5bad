/*
 * Builds a reverse index from cells to the formulas that read them, then walks it to mark stale
 * formulas. formulasOf gathers the formula cells. build scans their texts on several threads into
 * three structures: sorted single-cell keys, ranges filed by blocks of kBlockRows rows, and groups
 * of ranges that share a first row and columns. It refuses sheets too large for these. addEdited
 * keeps a short list of formulas stored since build, and markReadersOf walks readers of readers
 * with a stack, asking readersOf at each place and matching the edited formulas' operands
 * directly.
 */
#include "FormulaDependents.h"

#include <algorithm>
#include <tuple>

#include <QString>

#include "foundation/DispatchQueue.h"
#include "spreadsheet/Cell.h"
#include "spreadsheet/ParallelPieces.h"

namespace {

// Ranges of one first row and columns, this many or more and longer than a
// block, are kept as a group; fewer are kept in each block they reach.
constexpr size_t kLeastGroup = 8;
// Each change looks at every group: a sheet with more is not indexed.
constexpr size_t kMostGroups = 256;
// Nor is one whose ranges would fill too many blocks.
constexpr size_t kMostBlockEntries = size_t(16) << 20;
// Formulas stored since the index was made, read again at each change.
constexpr size_t kMostEdited = 32;

// True when (row, column) lies within the operand's rectangle, from its first reference to its
// last, bounds included; edited formulas are matched with this rather than through the index.
bool operandCovers(const ReferenceScanner::Operand& operand, int row, int column)
{
    const Pair& from = operand.first.pair;
    const Pair& to = operand.last.pair;
    return from.y() <= row && row <= to.y() && from.x() <= column && column <= to.x();
}

} // namespace

// Walks the rows in order, so the list comes out sorted by row and then column; empty slots and
// cells that are not formulas are skipped.
std::vector<FormulaDependents::Formula> FormulaDependents::formulasOf(
    const std::vector<std::vector<CellSlot>>& rows)
{
    std::vector<Formula> formulas;
    size_t places = 0;
    for (const auto& row : rows)
        places += row.size();
    formulas.reserve(places); // room that is never filled is never touched
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            Cell* cell = rows[r][c].get();
            if (cell && cell->isFormula())
                formulas.push_back({int(r), int(c), cell});
        }
    }
    return formulas;
}

// Only appends to m_cells, m_ranges and m_groups and never clears them here, so it expects a fresh
// object.
bool FormulaDependents::build(std::vector<Formula> formulas, int rows)
{
    m_rows = rows;
    m_formulas = std::move(formulas);
    // A formula's index must fit in the low kFormulaBits of a key, so 2^24 or more formulas cannot
    // be indexed.
    if (m_formulas.size() >= (size_t(1) << kFormulaBits))
        return false;
    // What each piece of the formulas reads, read on its own thread.
    struct Piece
    {
        std::vector<std::uint64_t> cells;
        std::vector<Range> ranges;
    };
    // Piece k takes indices from size*k/count up to size*(k+1)/count: 10 formulas in 3 pieces take
    // 0-2, 3-5 and 6-9.
    const size_t count = ParallelPieces::countFor(m_formulas.size(), 8192);
    std::vector<Piece> pieces(count);
    platform::DispatchQueue::concurrentPerform(count, [&](size_t k) {
        Piece& piece = pieces[k];
        const size_t from = m_formulas.size() * k / count;
        const size_t to = m_formulas.size() * (k + 1) / count;
        piece.cells.reserve((to - from) * 3);
        // One text buffer per piece, refilled by valueInto for each formula.
        QString text;
        for (size_t i = from; i < to; ++i) {
            const auto formula = std::uint32_t(i);
            m_formulas[i].cell->valueInto(text);
            for (const ReferenceScanner::Operand& operand : ReferenceScanner::operands(text)) {
                const Pair& first = operand.first.pair;
                const Pair& last = operand.last.pair;
                // A single reference becomes one key with the formula's index in its low bits; a
                // range whose first row or column lies past its last is dropped.
                if (!operand.isRange)
                    piece.cells.push_back(key(first.y(), first.x()) | formula);
                else if (first.y() <= last.y() && first.x() <= last.x()) // else it holds no cells
                    piece.ranges.push_back({first.y(), last.y(), first.x(), last.x(), formula});
            }
        }
        // Each piece is sorted on its own thread, so the pieces only need merging below.
        std::sort(piece.cells.begin(), piece.cells.end());
    });
    std::vector<Range> ranges;
    size_t cells = 0;
    size_t rangeCount = 0;
    for (const Piece& piece : pieces) {
        cells += piece.cells.size();
        rangeCount += piece.ranges.size();
    }
    // Reserved once, so the appends below never reallocate.
    m_cells.reserve(cells);
    ranges.reserve(rangeCount);
    for (Piece& piece : pieces) {
        // Appending a piece's sorted keys and merging them with the keys before them keeps m_cells
        // sorted, which the binary search in readersOf needs.
        const auto middle = m_cells.insert(m_cells.end(), piece.cells.begin(), piece.cells.end());
        std::inplace_merge(m_cells.begin(), middle, m_cells.end());
        ranges.insert(ranges.end(), piece.ranges.begin(), piece.ranges.end());
        // Frees the piece's keys once they are merged, so two full copies are never held at once.
        std::vector<std::uint64_t>().swap(piece.cells);
    }

    // Ranges are ordered by first row, first column, last column and then last row, so ranges with
    // one start sit together with their last rows ascending.
    const auto start
        = [](const Range& range) { return std::tuple(range.fromRow, range.fromColumn, range.toColumn); };
    std::sort(ranges.begin(), ranges.end(), [&](const Range& a, const Range& b) {
        return std::tuple(start(a), a.toRow) < std::tuple(start(b), b.toRow);
    });
    for (size_t i = 0; i < ranges.size();) {
        size_t end = i + 1;
        while (end < ranges.size() && start(ranges[end]) == start(ranges[i]))
            ++end;
        // A run of equal starts becomes a group, or else is copied to m_ranges as it is. For
        // example, eight ranges starting at row 2 over one column and ending at rows 10 to 100
        // span 100 - 2 = 98 >= kBlockRows rows, so they form one group.
        if (end - i >= kLeastGroup && ranges[end - 1].toRow - ranges[i].fromRow >= kBlockRows) {
            Group group {ranges[i].fromRow, ranges[i].fromColumn, ranges[i].toColumn, {}, 0};
            for (size_t k = i; k < end; ++k)
                group.ends.emplace_back(ranges[k].toRow, ranges[k].formula);
            m_groups.push_back(std::move(group));
            if (m_groups.size() > kMostGroups)
                return false;
        } else {
            m_ranges.insert(m_ranges.end(), ranges.begin() + qsizetype(i), ranges.begin() + qsizetype(end));
        }
        i = end;
    }

    // The ranges reaching into each block of rows, for those the sheet has.
    const size_t blocks = size_t(m_rows) / kBlockRows + 1;
    // A prefix table with one entry more than there are blocks: the ranges of block b are
    // m_blockRanges[m_blockStarts[b]] up to m_blockStarts[b + 1].
    m_blockStarts.assign(blocks + 1, 0);
    // The blocks a range reaches, with its last row clamped to the sheet. A range wholly past the
    // last row gives (1, 0), an empty span. With 130 rows, rows 60 to 70 reach blocks 0 and 1.
    const auto blockSpan = [&](const Range& range) {
        const int lastRow = std::min(range.toRow, m_rows - 1);
        return range.fromRow > lastRow
            ? std::pair<size_t, size_t>(1, 0)
            : std::pair(size_t(range.fromRow / kBlockRows), size_t(lastRow / kBlockRows));
    };
    // The first pass counts each block's ranges into the entry after it and stops once the total
    // passes kMostBlockEntries, before any memory is taken for them.
    size_t entries = 0;
    for (const Range& range : m_ranges) {
        const auto [first, last] = blockSpan(range);
        for (size_t b = first; b <= last; ++b)
            ++m_blockStarts[b + 1];
        entries += first <= last ? last - first + 1 : 0;
        if (entries > kMostBlockEntries)
            return false;
    }
    // Turns the counts into starts: after this, m_blockStarts[b] is the first entry of block b.
    for (size_t b = 0; b < blocks; ++b)
        m_blockStarts[b + 1] += m_blockStarts[b];
    m_blockRanges.resize(entries);
    // filled[b] is the next free entry of block b; the second pass writes each range's index
    // there, so each block lists its ranges in m_ranges order.
    std::vector<std::uint32_t> filled(m_blockStarts.begin(), m_blockStarts.end() - 1);
    for (size_t i = 0; i < m_ranges.size(); ++i) {
        const auto [first, last] = blockSpan(m_ranges[i]);
        for (size_t b = first; b <= last; ++b)
            m_blockRanges[filled[b]++] = std::uint32_t(i);
    }
    return true;
}

// An edited place that is already listed is updated in place; a new one is added only while fewer
// than kMostEdited are listed.
bool FormulaDependents::addEdited(int row, int column, Cell* cell)
{
    // A place past the indexed rows is refused, and the index must be made again.
    if (row >= m_rows)
        return false;
    auto found = std::find_if(m_edited.begin(), m_edited.end(),
        [&](const Edited& edited) { return edited.row == row && edited.column == column; });
    if (found == m_edited.end()) {
        if (m_edited.size() >= kMostEdited)
            return false;
        found = m_edited.insert(m_edited.end(), {row, column, cell, {}});
    }
    found->cell = cell;
    // The text is scanned again now, so each change matches the formula's current operands.
    found->operands = ReferenceScanner::operands(cell->value());
    return true;
}

// Reports readers from the three structures in turn: exact keys, ranges of the row's block, then
// groups. One formula can come from more than one of them, and the caller ignores repeats.
template <class Reached> void FormulaDependents::readersOf(int row, int column, Reached&& reached)
{
    const std::uint64_t place = key(row, column);
    const std::uint64_t formulaMask = (std::uint64_t(1) << kFormulaBits) - 1;
    // Keys for one place differ only in their low formula bits, so they sit together, starting at
    // the lower bound of the bare place key.
    for (auto it = std::lower_bound(m_cells.begin(), m_cells.end(), place);
         it != m_cells.end() && (*it & ~formulaMask) == place; ++it)
        reached(std::uint32_t(*it & formulaMask));
    const size_t block = size_t(row) / kBlockRows;
    // A block past the table has no entries and is skipped.
    if (block + 1 < m_blockStarts.size()) {
        for (std::uint32_t i = m_blockStarts[block]; i < m_blockStarts[block + 1]; ++i) {
            const Range& range = m_ranges[m_blockRanges[i]];
            if (range.covers(row, column))
                reached(range.formula);
        }
    }
    for (Group& group : m_groups) {
        if (row < group.fromRow || column < group.fromColumn || column > group.toColumn)
            continue;
        // The ranges ending at the row or past it, but for those reached already.
        const auto first = std::lower_bound(group.ends.begin(), group.ends.end(), row,
            [](const std::pair<int, std::uint32_t>& end, int value) { return end.first < value; });
        // ends is sorted by last row, so the covering ranges start at the first one ending at row
        // or later. marked is the lowest index already reported in this change. With last rows 10,
        // 20 and 30, reaching row 25 reports index 2 and sets marked to 2; reaching row 15 then
        // reports only index 1.
        const auto from = size_t(first - group.ends.begin());
        for (size_t i = from; i < group.marked; ++i)
            reached(group.ends[i].second);
        group.marked = std::min(group.marked, from);
    }
}

// A depth-first walk from the changed place: each formula reached is marked, and its own place is
// pushed so that its readers are reached in turn.
bool FormulaDependents::markReadersOf(int row, int column)
{
    if (row < 0 || column < 0 || row >= m_rows)
        return false;
    // Resets every group so that readersOf reports each of its ranges afresh in this change.
    for (Group& group : m_groups)
        group.marked = group.ends.size();
    // reached allows each formula one visit, which also ends the walk on cycles.
    std::vector<bool> reached(m_formulas.size());
    std::vector<bool> editedReached(m_edited.size());
    std::vector<std::pair<int, int>> places {{row, column}};
    while (!places.empty()) {
        // Named, not bound: clang 14 lambdas cannot capture a structured binding.
        const int r = places.back().first;
        const int c = places.back().second;
        places.pop_back();
        readersOf(r, c, [&](std::uint32_t formula) {
            if (reached[formula])
                return;
            reached[formula] = true;
            const Formula& reader = m_formulas[formula];
            reader.cell->setNeedsUpdate();
            places.emplace_back(reader.row, reader.column);
        });
        // Edited formulas are matched by their current operands, each one at most once per change.
        for (size_t i = 0; i < m_edited.size(); ++i) {
            const Edited& edited = m_edited[i];
            if (editedReached[i]
                || std::none_of(edited.operands.begin(), edited.operands.end(),
                    [&](const ReferenceScanner::Operand& operand) { return operandCovers(operand, r, c); }))
                continue;
            editedReached[i] = true;
            edited.cell->setNeedsUpdate();
            places.emplace_back(edited.row, edited.column);
        }
    }
    return true;
}
