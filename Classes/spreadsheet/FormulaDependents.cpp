#include "FormulaDependents.h"

#include <algorithm>
#include <tuple>

#include <QString>

#include "spreadsheet/Cell.h"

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

bool operandCovers(const ReferenceScanner::Operand& operand, int row, int column)
{
    const Pair& from = operand.first.pair;
    const Pair& to = operand.last.pair;
    return from.y() <= row && row <= to.y() && from.x() <= column && column <= to.x();
}

} // namespace

bool FormulaDependents::build(const std::vector<std::vector<CellSlot>>& rows)
{
    m_rows = int(rows.size());
    QString text;
    std::vector<Range> ranges;
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t c = 0; c < rows[r].size(); ++c) {
            Cell* cell = rows[r][c].get();
            if (!cell || !cell->isFormula())
                continue;
            const auto formula = std::uint32_t(m_formulas.size());
            m_formulas.push_back({int(r), int(c), cell});
            cell->valueInto(text);
            for (const ReferenceScanner::Operand& operand : ReferenceScanner::operands(text)) {
                const Pair& from = operand.first.pair;
                const Pair& to = operand.last.pair;
                if (!operand.isRange)
                    m_cells.emplace_back(key(from.y(), from.x()), formula);
                else if (from.y() <= to.y() && from.x() <= to.x()) // else it holds no cells
                    ranges.push_back({from.y(), to.y(), from.x(), to.x(), formula});
            }
        }
    }
    std::sort(m_cells.begin(), m_cells.end());

    const auto start
        = [](const Range& range) { return std::tuple(range.fromRow, range.fromColumn, range.toColumn); };
    std::sort(ranges.begin(), ranges.end(), [&](const Range& a, const Range& b) {
        return std::tuple(start(a), a.toRow) < std::tuple(start(b), b.toRow);
    });
    for (size_t i = 0; i < ranges.size();) {
        size_t end = i + 1;
        while (end < ranges.size() && start(ranges[end]) == start(ranges[i]))
            ++end;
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
    m_blockStarts.assign(blocks + 1, 0);
    const auto blockSpan = [&](const Range& range) {
        const int lastRow = std::min(range.toRow, m_rows - 1);
        return range.fromRow > lastRow
            ? std::pair<size_t, size_t>(1, 0)
            : std::pair(size_t(range.fromRow / kBlockRows), size_t(lastRow / kBlockRows));
    };
    size_t entries = 0;
    for (const Range& range : m_ranges) {
        const auto [first, last] = blockSpan(range);
        for (size_t b = first; b <= last; ++b)
            ++m_blockStarts[b + 1];
        entries += first <= last ? last - first + 1 : 0;
        if (entries > kMostBlockEntries)
            return false;
    }
    for (size_t b = 0; b < blocks; ++b)
        m_blockStarts[b + 1] += m_blockStarts[b];
    m_blockRanges.resize(entries);
    std::vector<std::uint32_t> filled(m_blockStarts.begin(), m_blockStarts.end() - 1);
    for (size_t i = 0; i < m_ranges.size(); ++i) {
        const auto [first, last] = blockSpan(m_ranges[i]);
        for (size_t b = first; b <= last; ++b)
            m_blockRanges[filled[b]++] = std::uint32_t(i);
    }
    return true;
}

bool FormulaDependents::addEdited(int row, int column, Cell* cell)
{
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
    found->operands = ReferenceScanner::operands(cell->value());
    return true;
}

template <class Reached> void FormulaDependents::readersOf(int row, int column, Reached&& reached)
{
    const std::uint64_t place = key(row, column);
    for (auto it = std::lower_bound(m_cells.begin(), m_cells.end(), std::pair(place, std::uint32_t(0)));
         it != m_cells.end() && it->first == place; ++it)
        reached(it->second);
    const size_t block = size_t(row) / kBlockRows;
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
        const auto from = size_t(first - group.ends.begin());
        for (size_t i = from; i < group.marked; ++i)
            reached(group.ends[i].second);
        group.marked = std::min(group.marked, from);
    }
}

bool FormulaDependents::markReadersOf(int row, int column)
{
    if (row < 0 || column < 0 || row >= m_rows)
        return false;
    for (Group& group : m_groups)
        group.marked = group.ends.size();
    std::vector<bool> reached(m_formulas.size());
    std::vector<bool> editedReached(m_edited.size());
    std::vector<std::pair<int, int>> places {{row, column}};
    while (!places.empty()) {
        const auto [r, c] = places.back();
        places.pop_back();
        readersOf(r, c, [&](std::uint32_t formula) {
            if (reached[formula])
                return;
            reached[formula] = true;
            const Formula& reader = m_formulas[formula];
            reader.cell->setNeedsUpdate();
            places.emplace_back(reader.row, reader.column);
        });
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
