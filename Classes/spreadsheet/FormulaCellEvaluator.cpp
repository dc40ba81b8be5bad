#include "FormulaCellEvaluator.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <utility>
#include <vector>

#include <QHash>

#include "spreadsheet/Cell.h"
#include "spreadsheet/Formula.h"
#include "spreadsheet/FormulaProgram.h"
#include "spreadsheet/Spreadsheet.h"

namespace {

const QString kInvalid = QStringLiteral("INVALID");

// The cells of the current sheet (or of none) as formulas read them. Reading
// never grows the sheet: a place never touched holds no cell and is empty.
class SheetReader : public FormulaProgram::CellReader
{
public:
    explicit SheetReader(Spreadsheet* sheet)
        : m_sheet(sheet)
    {
    }

    int rowCount() override { return m_sheet ? m_sheet->rowCount() : 0; }
    int columnCount(int row) override { return m_sheet ? m_sheet->cellCount(row) : 0; }

    Cell* cell(int row, int column)
    {
        if (!m_sheet || row < 0 || column < 0)
            return nullptr;
        std::lock_guard lock(m_sheet->mutex());
        auto& rows = m_sheet->rowCells();
        if (size_t(row) >= rows.size() || size_t(column) >= rows[size_t(row)].size())
            return nullptr;
        return rows[size_t(row)][size_t(column)].get();
    }

    std::optional<QString> numericDisplayValue(int row, int column) override
    {
        Cell* found = cell(row, column);
        return found ? found->numericDisplayValue() : std::optional<QString>(QString());
    }

private:
    Spreadsheet* m_sheet;
};

// A formula being computed, with its place in the walk over the cells it reads.
struct Frame
{
    Frame(Cell* owner, FormulaProgram compiled)
        : cell(owner)
        , program(std::move(compiled))
    {
    }

    Cell* cell;
    FormulaProgram program;
    size_t input = 0;
    bool entered = false; // the walk has entered inputs()[input]
    int row = 0;
    int column = 0;
    int lastRow = -1;
    int lastColumn = -1; // of `row`, as far as the sheet reaches
    // The lowest frame a formula read from here (this one or one it led to)
    // reaches back to; this formula is on a cycle when that is at or below it.
    size_t reachesBackTo = SIZE_MAX;
};

// The next cell the frame's formula reads, in input order; null when done.
Cell* nextDependency(Frame& frame, SheetReader& reader)
{
    const std::vector<FormulaProgram::Input>& inputs = frame.program.inputs();
    while (frame.input < inputs.size()) {
        const FormulaProgram::Input& input = inputs[frame.input];
        if (!input.isRange) {
            ++frame.input;
            if (Cell* cell = reader.cell(input.from.y(), input.from.x()))
                return cell;
            continue;
        }
        if (!frame.entered) {
            frame.entered = true;
            frame.row = input.from.y();
            frame.column = input.from.x();
            frame.lastRow
                = input.to.x() < input.from.x() ? -1 : std::min(input.to.y(), reader.rowCount() - 1);
            frame.lastColumn
                = frame.row <= frame.lastRow ? std::min(input.to.x(), reader.columnCount(frame.row) - 1) : -1;
        }
        if (frame.row > frame.lastRow) {
            ++frame.input;
            frame.entered = false;
            continue;
        }
        if (frame.column > frame.lastColumn) {
            ++frame.row;
            frame.column = input.from.x();
            if (frame.row <= frame.lastRow)
                frame.lastColumn = std::min(input.to.x(), reader.columnCount(frame.row) - 1);
            continue;
        }
        Cell* cell = reader.cell(frame.row, frame.column);
        ++frame.column;
        if (cell)
            return cell;
    }
    return nullptr;
}

// The cells being computed, one per frame; looked up by a scan while the
// walk is shallow, through an index once it is deep.
class Path
{
public:
    void push(Cell* cell)
    {
        m_cells.push_back(cell);
        if (m_index.isEmpty() && m_cells.size() <= kScanLimit)
            return;
        if (m_index.isEmpty()) {
            for (size_t i = 0; i < m_cells.size(); ++i)
                m_index.insert(m_cells[i], i);
        } else {
            m_index.insert(cell, m_cells.size() - 1);
        }
    }
    void pop()
    {
        if (!m_index.isEmpty())
            m_index.remove(m_cells.back());
        m_cells.pop_back();
    }
    // The frame computing `cell`, or -1.
    qsizetype find(Cell* cell) const
    {
        if (!m_index.isEmpty())
            return qsizetype(m_index.value(cell, size_t(-1)));
        for (size_t i = 0; i < m_cells.size(); ++i) {
            if (m_cells[i] == cell)
                return qsizetype(i);
        }
        return -1;
    }

private:
    static constexpr size_t kScanLimit = 32;
    std::vector<Cell*> m_cells;
    QHash<Cell*, size_t> m_index;
};

FormulaProgram compileCell(Cell* cell, QChar separator)
{
    const QString value = cell->value();
    return FormulaProgram::compile(QStringView(value).mid(1), separator);
}

// A result computed ahead for a cell, handed over when the cell asks.
struct Prepared
{
    Cell* cell = nullptr;
    QString result;
};

thread_local Prepared t_prepared;

} // namespace

QString FormulaCellEvaluator::processFormula(const QString& formula, Cell& cell)
{
    return evaluate(formula, &cell);
}

QString FormulaCellEvaluator::evaluate(const QString& formula, Cell* root)
{
    if (root && t_prepared.cell == root) {
        t_prepared.cell = nullptr;
        return std::exchange(t_prepared.result, QString());
    }
    const std::shared_ptr<Spreadsheet> sheet = Spreadsheet::current();
    SheetReader reader(sheet.get());
    const QChar separator = Formula::decimalSeparator();

    std::vector<Frame> frames;
    Path path;
    frames.emplace_back(root, FormulaProgram::compile(formula, separator));
    path.push(root);

    while (true) {
        Cell* stale = nullptr;
        while (Cell* dependency = nextDependency(frames.back(), reader)) {
            const qsizetype onPath = path.find(dependency);
            if (onPath >= 0) {
                // A cell still being computed: every formula from it up to this one is on a cycle.
                frames.back().reachesBackTo = std::min(frames.back().reachesBackTo, size_t(onPath));
                continue;
            }
            if (dependency->isFormula() && dependency->needsUpdate()) {
                stale = dependency;
                break;
            }
        }
        if (stale) {
            frames.emplace_back(stale, compileCell(stale, separator));
            path.push(stale);
            continue;
        }

        Frame& top = frames.back();
        const size_t index = frames.size() - 1;
        QString result = top.reachesBackTo <= index ? kInvalid : top.program.evaluate(reader);
        if (index == 0)
            return result;
        Cell* cell = top.cell;
        frames[index - 1].reachesBackTo = std::min(frames[index - 1].reachesBackTo, top.reachesBackTo);
        path.pop();
        frames.pop_back();
        // The cell computes its display from the result prepared here; every
        // formula it reads is already computed, so nothing nests further.
        t_prepared = {cell, std::move(result)};
        cell->displayValue();
        t_prepared = {};
    }
}
