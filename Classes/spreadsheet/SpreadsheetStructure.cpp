// The structural edits of Spreadsheet: inserting, deleting and pasting whole
// columns and rows, with every formula's references moved along.
#include "Spreadsheet.h"

#include <algorithm>
#include <climits>
#include <optional>

#include "spreadsheet/CellLifetime.h"
#include "spreadsheet/FormulaProgram.h"
#include "spreadsheet/GridConstants.h"
#include "spreadsheet/ReferenceScanner.h"

namespace {

using Row = std::vector<CellSlot>;

int clampedAdd(int value, int offset)
{
    return int(std::clamp<long long>(static_cast<long long>(value) + offset, INT_MIN, INT_MAX));
}

// The offset the relative references of the copy of `source`, pasted at
// `target + i`, move by when `count` copies go in before `target`: the copy
// reads its neighbourhood as the source reads its own after the insertion.
int pasteOffset(int source, int target, int i, int count)
{
    const int sourceAfter = source < target ? source : source + count;
    return target + i - sourceAfter;
}

// A target inside the copied span (past its first line) would split it: its
// copies are then taken before anything moves and pasted as a range paste
// does, each moved by the distance from its source.
bool splitsSpan(int first, int count, int target)
{
    return first < target && target < first + count;
}

std::unique_ptr<Cell> copyOf(const Cell* cell)
{
    return cell ? cell->copy() : nullptr;
}

// Column definitions stop at maxColumns; cells pushed past it stay in their
// rows (and in the file) as a long CSV line's do.
void trimColumnDefinitions(std::vector<ColumnDefinition>& definitions)
{
    const int maximum = grid::maxColumns;
    if (maximum > 0 && definitions.size() > size_t(maximum))
        definitions.resize(size_t(maximum));
}

// Where a reference's line (its column, or its row) goes when line `deleted`
// is deleted: on by one back past it, none for the deleted line itself.
std::optional<int> lineAfterDeleting(int line, int deleted)
{
    if (line == deleted)
        return std::nullopt;
    return line > deleted ? line - 1 : line;
}

// Rewrites the formulas of `rows`: `rewrite(formula, replace)` calls
// replace(start, end, text) for each piece of the formula to replace, left
// to right; a formula with a piece replaced is stored again.
template <class Rewrite> void rewriteFormulas(std::vector<Row>& rows, Rewrite rewrite)
{
    for (Row& cells : rows) {
        for (CellSlot& cell : cells) {
            if (!cell || !cell->isFormula())
                continue;
            const QString formula = cell->value();
            QString rewritten;
            qsizetype done = 0;
            bool changed = false;
            rewrite(formula, [&](qsizetype start, qsizetype end, const QString& text) {
                rewritten += QStringView(formula).mid(done, start - done);
                rewritten += text;
                done = end;
                changed = true;
            });
            if (!changed)
                continue;
            rewritten += QStringView(formula).mid(done);
            cell->setValue(rewritten);
        }
    }
}

} // namespace

void Spreadsheet::deleteReferencesTo(int column, int row)
{
    const bool columns = column >= 0;
    const int deleted = columns ? column : row;
    const auto lineOf = [columns](const Pair& pair) { return columns ? pair.x() : pair.y(); };
    const auto withLine = [columns](Pair pair, int line) {
        if (columns)
            pair.setX(line);
        else
            pair.setY(line);
        return pair.referenceValue();
    };
    const QString deletedReference = FormulaProgram::deletedReference.toString();
    std::lock_guard lock(m_mutex);
    rewriteFormulas(m_rowCells, [&](const QString& formula, auto replace) {
        for (const ReferenceScanner::Operand& operand : ReferenceScanner::operands(formula)) {
            const ReferenceScanner::Reference& first = operand.first;
            const ReferenceScanner::Reference& last = operand.last;
            const qsizetype firstEnd = first.start + first.length;
            if (operand.isRange) {
                const int from = lineOf(first.pair);
                const int to = lineOf(last.pair);
                if (from == deleted && to == deleted) {
                    replace(first.start, last.start + last.length, deletedReference);
                    continue;
                }
                // A range losing its first or last line ends at the line next to it.
                const int newFrom = from > deleted ? from - 1 : from;
                const int newTo = to > deleted || (to == deleted && from < to) ? to - 1 : to;
                if (newFrom != from)
                    replace(first.start, firstEnd, withLine(first.pair, newFrom));
                if (newTo != to)
                    replace(last.start, last.start + last.length, withLine(last.pair, newTo));
                continue;
            }
            const int line = lineOf(first.pair);
            if (line < deleted)
                continue;
            const std::optional<int> moved = lineAfterDeleting(line, deleted);
            replace(first.start, firstEnd, moved ? withLine(first.pair, *moved) : deletedReference);
        }
    });
}

void Spreadsheet::shiftCellReferencesFromX(int fromX, int byX, int fromY, int byY)
{
    std::lock_guard lock(m_mutex);
    rewriteFormulas(m_rowCells, [&](const QString& formula, auto replace) {
        // Each reference is rewritten once, in place; quoted text is skipped.
        for (const ReferenceScanner::Reference& reference : ReferenceScanner::scan(formula)) {
            Pair pair = reference.pair;
            if (pair.x() < fromX || pair.y() < fromY)
                continue;
            pair.setX(clampedAdd(pair.x(), byX));
            pair.setY(clampedAdd(pair.y(), byY));
            replace(reference.start, reference.start + reference.length, pair.referenceValue());
        }
    });
}

void Spreadsheet::insertColumnAt(int column)
{
    if (column < 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        for (Row& row : m_rowCells) {
            if (size_t(column) <= row.size())
                row.insert(row.begin() + column, nullptr);
        }
        const size_t at = std::min(size_t(column), m_columnDefinitions.size());
        m_columnDefinitions.insert(
            m_columnDefinitions.begin() + qsizetype(at), ColumnDefinition(grid::defaultColumnWidth));
        trimColumnDefinitions(m_columnDefinitions);
        updateAbsoluteXLocked();
    }
    shiftCellReferencesFromX(column, 1, 0, 0);
    refresh();
}

void Spreadsheet::insertRowAt(int row)
{
    {
        std::lock_guard lock(m_mutex);
        if (row < 0 || size_t(row) > m_rowCells.size())
            return;
        const size_t width
            = size_t(row) < m_rowCells.size() ? m_rowCells[size_t(row)].size() : m_columnDefinitions.size();
        m_rowCells.insert(m_rowCells.begin() + row, Row(width));
        const size_t at = std::min(size_t(row), m_rowDefinitions.size());
        m_rowDefinitions.insert(
            m_rowDefinitions.begin() + qsizetype(at), RowDefinition(grid::defaultRowHeight));
    }
    shiftCellReferencesFromX(0, 0, row, 1);
    refresh();
}

void Spreadsheet::deleteColumnAt(int column)
{
    if (column < 0)
        return;
    Row removed;
    {
        std::lock_guard lock(m_mutex);
        for (Row& row : m_rowCells) {
            if (size_t(column) < row.size()) {
                if (row[size_t(column)])
                    removed.push_back(std::move(row[size_t(column)]));
                row.erase(row.begin() + column);
            }
        }
        if (size_t(column) < m_columnDefinitions.size())
            m_columnDefinitions.erase(m_columnDefinitions.begin() + column);
        updateAbsoluteXLocked();
    }
    // Other threads may still be reading them.
    CellLifetime::retire(std::move(removed));
    deleteReferencesTo(column, -1);
    refresh();
}

void Spreadsheet::deleteRowAt(int row)
{
    Row removed;
    {
        std::lock_guard lock(m_mutex);
        if (row < 0 || size_t(row) >= m_rowCells.size())
            return;
        removed = std::move(m_rowCells[size_t(row)]);
        m_rowCells.erase(m_rowCells.begin() + row);
        if (size_t(row) < m_rowDefinitions.size())
            m_rowDefinitions.erase(m_rowDefinitions.begin() + row);
    }
    CellLifetime::retire(std::move(removed));
    deleteReferencesTo(-1, row);
    refresh();
}

void Spreadsheet::pasteColumnAt(int column, int first, int count)
{
    if (column < 0 || first < 0 || count <= 0)
        return;
    const bool split = splitsSpan(first, count, column);
    if (!split)
        shiftCellReferencesFromX(column, count, 0, 0);
    std::vector<Row> copies;
    {
        std::lock_guard lock(m_mutex);
        // Every source is copied before any column moves.
        copies.resize(m_rowCells.size());
        for (size_t r = 0; r < m_rowCells.size(); ++r) {
            const Row& row = m_rowCells[r];
            for (int i = 0; i < count; ++i) {
                const size_t source = size_t(first) + size_t(i);
                std::unique_ptr<Cell> copy = copyOf(source < row.size() ? row[source].get() : nullptr);
                if (copy)
                    copy->shiftCellReferencesByX(
                        split ? column - first : pasteOffset(first + i, column, i, count), 0);
                copies[r].push_back(std::move(copy));
            }
        }
    }
    if (split)
        shiftCellReferencesFromX(column, count, 0, 0);
    {
        std::lock_guard lock(m_mutex);
        for (size_t r = 0; r < m_rowCells.size(); ++r) {
            Row& row = m_rowCells[r];
            if (row.size() < size_t(column))
                row.resize(size_t(column));
            row.insert(row.begin() + column, std::make_move_iterator(copies[r].begin()),
                std::make_move_iterator(copies[r].end()));
        }
        const size_t at = std::min(size_t(column), m_columnDefinitions.size());
        m_columnDefinitions.insert(m_columnDefinitions.begin() + qsizetype(at), size_t(count),
            ColumnDefinition(grid::defaultColumnWidth));
        trimColumnDefinitions(m_columnDefinitions);
        updateAbsoluteXLocked();
    }
    refresh();
}

void Spreadsheet::pasteRowAt(int row, int first, int count)
{
    if (row < 0 || first < 0 || count <= 0)
        return;
    {
        std::lock_guard lock(m_mutex);
        if (size_t(row) > m_rowCells.size())
            return;
    }
    const bool split = splitsSpan(first, count, row);
    if (!split)
        shiftCellReferencesFromX(0, 0, row, count);
    std::vector<Row> copies;
    {
        std::lock_guard lock(m_mutex);
        const size_t width
            = size_t(row) < m_rowCells.size() ? m_rowCells[size_t(row)].size() : m_columnDefinitions.size();
        // Every source is copied before any row moves.
        for (int i = 0; i < count; ++i) {
            const size_t source = size_t(first) + size_t(i);
            Row copy(width);
            if (source < m_rowCells.size()) {
                const Row& original = m_rowCells[source];
                for (size_t j = 0; j < width && j < original.size(); ++j) {
                    copy[j] = copyOf(original[j].get());
                    if (copy[j])
                        copy[j]->shiftCellReferencesByX(
                            0, split ? row - first : pasteOffset(first + i, row, i, count));
                }
            }
            copies.push_back(std::move(copy));
        }
    }
    if (split)
        shiftCellReferencesFromX(0, 0, row, count);
    {
        std::lock_guard lock(m_mutex);
        m_rowCells.insert(m_rowCells.begin() + row, std::make_move_iterator(copies.begin()),
            std::make_move_iterator(copies.end()));
        const size_t at = std::min(size_t(row), m_rowDefinitions.size());
        m_rowDefinitions.insert(
            m_rowDefinitions.begin() + qsizetype(at), size_t(count), RowDefinition(grid::defaultRowHeight));
    }
    refresh();
}
