#include "FormulaCellEvaluator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

#include <sys/mman.h>

#include "foundation/MemoryPolicy.h"
#include "spreadsheet/Cell.h"
#include "spreadsheet/CellLifetime.h"
#include "spreadsheet/Formula.h"
#include "spreadsheet/FormulaProgram.h"
#include "spreadsheet/GridConstants.h"
#include "spreadsheet/Spreadsheet.h"

namespace {

using RangeTotals = FormulaProgram::RangeTotals;

// The totals of ranges' first rows, kept by the formulas of one sheet on one
// thread while no cell changes (Cell::changeCount()): a column of running
// totals, "=SUM(A$1:A<row>)" row after row, then reads each cell once, not
// once for every formula below it. A range is kept by its first row and its
// columns, with its totals through each row read so far, so that its
// formulas cost what they add in whatever order they are computed.
class KeptTotals
{
public:
    // The rows kept of the range from (fromRow, fromColumn) to toColumn, on
    // `sheet` as it is at `changeCount`; null when none are or the range
    // is too small to keep (`rows` the rows it spans).
    std::vector<RangeTotals>* rowsOf(const Spreadsheet* sheet, std::uint64_t changeCount, int fromRow,
        int fromColumn, int toColumn, int rows, bool make)
    {
        const double cells = double(rows) * (double(toColumn) - fromColumn + 1);
        if (!sheet || rows < kLeastRows || cells < kLeastCells)
            return nullptr;
        if (sheet != m_sheet || changeCount != m_changeCount) {
            if (!make)
                return nullptr;
            clear();
            m_sheet = sheet;
            m_changeCount = changeCount;
        }
        const std::uint64_t key = std::uint64_t(std::uint32_t(fromRow))
            | std::uint64_t(std::uint16_t(fromColumn)) << 32 | std::uint64_t(std::uint16_t(toColumn)) << 48;
        if (!make) {
            const auto found = m_ranges.find(key);
            return found == m_ranges.end() ? nullptr : &found->second;
        }
        return &m_ranges[key];
    }

    // Counts a row added; all go when the rows kept grow too many.
    void added()
    {
        if (++m_rowCount > kMostRows)
            clear();
    }

private:
    // Smaller ranges are read again: keeping them would cost more.
    static constexpr int kLeastRows = 2;
    static constexpr double kLeastCells = 16;
    // About 48 MB of totals.
    static constexpr size_t kMostRows = size_t(1) << 20;

    void clear()
    {
        m_ranges.clear();
        m_rowCount = 0;
        m_sheet = nullptr;
    }

    const Spreadsheet* m_sheet = nullptr;
    std::uint64_t m_changeCount = 0;
    std::unordered_map<std::uint64_t, std::vector<RangeTotals>> m_ranges;
    size_t m_rowCount = 0;
};

thread_local KeptTotals t_keptTotals;

// The cells of a sheet (or of none) as formulas read them. Reading
// never grows the sheet: a place never touched holds no cell and is empty.
class SheetReader : public FormulaProgram::CellReader
{
public:
    // `keeps`: whether the reader keeps and reuses ranges' totals. A formula
    // computed for a cell that is not stale (processFormula) does not: its
    // cell may lie in a range kept, which its walk would then not find.
    SheetReader(Spreadsheet* sheet, bool keeps)
        : m_sheet(sheet)
        , m_keptSheet(keeps ? sheet : nullptr)
        , m_changeCount(Cell::changeCount())
    {
    }

    // The last row of a range from (fromRow, fromColumn) to (toRow,
    // toColumn) whose totals are kept, at most `lastRow`; fromRow - 1 for none.
    int keptThrough(int fromRow, int fromColumn, int toRow, int toColumn, int lastRow, RangeTotals* totals)
    {
        const std::vector<RangeTotals>* rows = t_keptTotals.rowsOf(
            m_keptSheet, m_changeCount, fromRow, fromColumn, toColumn, toRow - fromRow + 1, false);
        if (!rows || rows->empty() || lastRow < fromRow)
            return fromRow - 1;
        const size_t count = std::min(rows->size(), size_t(lastRow - fromRow + 1));
        if (totals)
            *totals = (*rows)[count - 1];
        return fromRow + int(count) - 1;
    }

    int keptTotals(const FormulaProgram::Input& input, int lastRow, RangeTotals& totals) override
    {
        return keptThrough(input.from.y(), input.from.x(), input.to.y(), input.to.x(), lastRow, &totals);
    }

    void keepTotals(const FormulaProgram::Input& input, int row, const RangeTotals& totals) override
    {
        const int fromRow = input.from.y();
        std::vector<RangeTotals>* rows = t_keptTotals.rowsOf(m_keptSheet, m_changeCount, fromRow,
            input.from.x(), input.to.x(), input.to.y() - fromRow + 1, true);
        // Rows are kept in order from the first; a range read from a row
        // past those kept (kept by a run since dropped) is not.
        if (rows && size_t(row - fromRow) == rows->size()) {
            rows->push_back(totals);
            t_keptTotals.added();
        }
    }

    int rowCount() override { return m_sheet ? m_sheet->rowCount() : 0; }
    int columnCount(int row) override { return m_sheet ? m_sheet->cellCount(row) : 0; }

    // A walk looks a cell up as it goes and again as the formula reading it
    // is computed: the cells found last are remembered for the walk.
    Cell* cell(int row, int column)
    {
        if (!m_sheet || row < 0 || column < 0)
            return nullptr;
        const size_t slot = (size_t(row) * 7 + size_t(column)) % m_found.size();
        Found& found = m_found[slot];
        const std::uint32_t bit = std::uint32_t(1) << slot;
        if ((m_filled & bit) && found.row == row && found.column == column)
            return found.cell;
        std::lock_guard lock(m_sheet->mutex());
        auto& rows = m_sheet->rowCells();
        if (size_t(row) >= rows.size() || size_t(column) >= rows[size_t(row)].size())
            return nullptr;
        found = {row, column, rows[size_t(row)][size_t(column)].get()};
        m_filled |= bit;
        return found.cell;
    }

    std::optional<QString> numericDisplayValue(int row, int column) override
    {
        Cell* found = cell(row, column);
        return found ? found->numericDisplayValue(m_sheet) : std::optional<QString>(QString());
    }

    Cell::Reading reading(int row, int column) override
    {
        Cell* found = cell(row, column);
        return found ? found->formulaReading(m_sheet) : Cell::Reading();
    }

private:
    // Left unset until filled: most walks are a formula or two, which would
    // spend more on clearing the table than on using it.
    struct Found
    {
        int row;
        int column;
        Cell* cell;
    };

    Spreadsheet* m_sheet;
    const Spreadsheet* m_keptSheet; // null when keeping no totals
    std::uint64_t m_changeCount; // the cells as they were when the reader was made
    std::uint32_t m_filled = 0; // a bit for each entry of m_found that is set
    std::array<Found, 32> m_found;
};

// Memory for the pieces of a deep walk, in runs of 2 MiB advised as huge
// pages: a chain of 100,000 formulas takes tens of megabytes, and faulting
// them in a page at a time cost more than computing the formulas (a page
// fault costs tens of microseconds on a virtual machine).
class HugeRun
{
public:
    static constexpr size_t kSize = size_t(2) << 20;

    // `size` is rounded up to a multiple of kSize.
    explicit HugeRun(size_t size = kSize)
        : m_size((size + kSize - 1) & ~(kSize - 1))
        , m_memory(platform::MemoryPolicy::mapAligned(m_size, kSize, true))
    {
        if (!m_memory)
            throw std::bad_alloc();
    }
    ~HugeRun() { ::munmap(m_memory, m_size); }
    HugeRun(const HugeRun&) = delete;
    HugeRun& operator=(const HugeRun&) = delete;

    void* memory() const { return m_memory; }

private:
    size_t m_size;
    void* m_memory = nullptr;
};

// A stack kept in pieces: growing never moves what it holds, and a long
// chain's pieces go once it is done. The first piece, from the heap, stays
// for the next walk, which most often needs no more; each further one is a
// huge run.
template <class T> class PieceStack
{
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    size_t size() const { return m_size; }
    T& operator[](size_t i)
    {
        if (i < kFirst)
            return m_first[i];
        i -= kFirst;
        return static_cast<T*>(m_runs[i / kPerRun]->memory())[i % kPerRun];
    }
    const T& operator[](size_t i) const { return const_cast<PieceStack&>(*this)[i]; }
    T& back() { return (*this)[m_size - 1]; }
    void push_back(const T& value)
    {
        if (m_size < kFirst) {
            if (m_first.empty())
                m_first.resize(kFirst);
        } else if (m_size - kFirst == m_runs.size() * kPerRun) {
            m_runs.push_back(std::make_unique<HugeRun>());
        }
        new (&(*this)[m_size]) T(value);
        ++m_size;
    }
    void pop_back() { --m_size; }
    void shrink(size_t size) { m_size = std::min(m_size, size); }
    void clear()
    {
        m_size = 0;
        m_runs.clear();
    }

private:
    static constexpr size_t kFirst = 4096;
    static constexpr size_t kPerRun = HugeRun::kSize / sizeof(T);
    std::vector<T> m_first;
    std::vector<std::unique_ptr<HugeRun>> m_runs;
    size_t m_size = 0;
};

// A formula being computed, with its place in the walk over the cells it
// reads. Its inputs lie in the workspace's input stack from inputsBegin to
// where the next frame's begin (the stack's end for the top frame). A chain
// of 100,000 formulas holds as many frames at once, and the memory of a deep
// walk is costly to get (a page fault costs tens of microseconds on a
// virtual machine): a frame keeps indices of 32 bits and no more than it needs.
struct Frame
{
    Cell* cell = nullptr;
    uint32_t inputsBegin = 0;
    // A deep frame's compiled formula, packed in the workspace's token stack
    // from tokensBegin on as its inputs are, when `packed`.
    uint32_t tokensBegin = 0;
    uint32_t input = 0; // the input being walked
    // The lowest frame a formula read from here (this one or one it led to)
    // reaches back to; this formula is on a cycle when that is at or below it.
    uint32_t reachesBackTo = UINT32_MAX;
    bool packed = false;
    bool valid = false;
    bool entered = false; // the walk has entered that input, a range, whose place is on the range stack
};
static_assert(sizeof(Frame) <= 32);

// Where the walk is within a range: the range stack holds one for each
// frame that has entered a range, in frame order, so the top frame's is last.
struct RangeWalk
{
    int row = 0;
    int column = 0;
    int lastRow = -1;
    int lastColumn = -1; // of `row`, as far as the sheet reaches
};

// An input as the walk keeps it, in half the room of FormulaProgram::Input:
// columns take a byte (a sheet has at most 255), the marks a bit each.
class StoredInput
{
public:
    static_assert(grid::maxColumns <= 256);

    StoredInput() = default;
    explicit StoredInput(const FormulaProgram::Input& input)
        : m_token(input.token)
        , m_fromRow(input.from.y())
        , m_toRow(input.to.y())
        , m_fromColumn(std::uint8_t(input.from.x()))
        , m_toColumn(std::uint8_t(input.to.x()))
        , m_marks(std::uint8_t((input.isRange ? kRange : 0) | (input.from.isXAbsolute() ? kFromX : 0)
              | (input.from.isYAbsolute() ? kFromY : 0) | (input.to.isXAbsolute() ? kToX : 0)
              | (input.to.isYAbsolute() ? kToY : 0)))
        , m_function(input.function)
    {
    }

    bool isRange() const { return m_marks & kRange; }
    int fromRow() const { return m_fromRow; }
    int fromColumn() const { return m_fromColumn; }
    int toRow() const { return m_toRow; }
    int toColumn() const { return m_toColumn; }

    FormulaProgram::Input input() const
    {
        FormulaProgram::Input input;
        input.token = m_token;
        input.isRange = isRange();
        input.function = m_function;
        input.from = Pair(m_fromColumn, m_fromRow);
        input.from.setIsXAbsolute(m_marks & kFromX);
        input.from.setIsYAbsolute(m_marks & kFromY);
        input.to = Pair(m_toColumn, m_toRow);
        input.to.setIsXAbsolute(m_marks & kToX);
        input.to.setIsYAbsolute(m_marks & kToY);
        return input;
    }

private:
    enum Mark : std::uint8_t { kRange = 1, kFromX = 2, kFromY = 4, kToX = 8, kToY = 16 };

    std::uint32_t m_token = 0;
    std::int32_t m_fromRow = 0;
    std::int32_t m_toRow = 0;
    std::uint8_t m_fromColumn = 0;
    std::uint8_t m_toColumn = 0;
    std::uint8_t m_marks = 0;
    FormulaProgram::RangeFunction m_function = FormulaProgram::RangeFunction::Sum;
};
static_assert(sizeof(StoredInput) == 16);

// A stack index as a frame keeps it.
uint32_t index32(size_t index)
{
    if (index >= UINT32_MAX)
        throw std::bad_alloc();
    return uint32_t(index);
}

// The next cell the top frame's formula reads, in input order; null when done.
Cell* nextDependency(
    Frame& frame, PieceStack<StoredInput>& inputs, PieceStack<RangeWalk>& ranges, SheetReader& reader)
{
    while (frame.input < inputs.size()) {
        const StoredInput& input = inputs[frame.input];
        if (!input.isRange()) {
            ++frame.input;
            if (Cell* cell = reader.cell(input.fromRow(), input.fromColumn()))
                return cell;
            continue;
        }
        if (!frame.entered) {
            frame.entered = true;
            RangeWalk walk;
            walk.column = input.fromColumn();
            walk.lastRow
                = input.toColumn() < input.fromColumn() ? -1 : std::min(input.toRow(), reader.rowCount() - 1);
            // Rows whose totals are kept hold no formula to compute first:
            // they were computed when kept, and none was marked since.
            walk.row = reader.keptThrough(input.fromRow(), input.fromColumn(), input.toRow(),
                           input.toColumn(), walk.lastRow, nullptr)
                + 1;
            walk.lastColumn = walk.row <= walk.lastRow
                ? std::min(input.toColumn(), reader.columnCount(walk.row) - 1)
                : -1;
            ranges.push_back(walk);
        }
        RangeWalk& walk = ranges.back();
        if (walk.row > walk.lastRow) {
            ++frame.input;
            frame.entered = false;
            ranges.pop_back();
            continue;
        }
        if (walk.column > walk.lastColumn) {
            ++walk.row;
            walk.column = input.fromColumn();
            if (walk.row <= walk.lastRow)
                walk.lastColumn = std::min(input.toColumn(), reader.columnCount(walk.row) - 1);
            continue;
        }
        Cell* cell = reader.cell(walk.row, walk.column);
        ++walk.column;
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
        if (!m_slots && m_cells.size() <= kScanLimit)
            return;
        if (!m_slots || m_cells.size() * 2 > m_slotCount) {
            rebuild(std::max<size_t>(m_slotCount * 2, 256));
            return;
        }
        insert(cell, index32(m_cells.size() - 1));
    }
    void clear()
    {
        m_cells.clear();
        m_slots = nullptr;
        m_slotCount = 0;
        std::vector<Slot>().swap(m_smallSlots);
        m_hugeSlots.reset();
    }
    void pop()
    {
        if (m_slots)
            erase(index32(m_cells.size() - 1));
        m_cells.pop_back();
    }
    // The frame computing `cell`, or -1.
    qsizetype find(Cell* cell) const
    {
        if (!m_slots) {
            for (size_t i = 0; i < m_cells.size(); ++i) {
                if (m_cells[i] == cell)
                    return qsizetype(i);
            }
            return -1;
        }
        for (size_t i = home(cell);; i = (i + 1) & (m_slotCount - 1)) {
            if (m_slots[i] == kEmpty)
                return -1;
            if (m_cells[m_slots[i]] == cell)
                return qsizetype(m_slots[i]);
        }
    }

private:
    // An open-addressing index of the frames by their cells: a slot holds a
    // frame, whose cell the path holds.
    using Slot = uint32_t;
    static constexpr Slot kEmpty = UINT32_MAX;
    static constexpr size_t kScanLimit = 32;

    // Cells lie side by side in the sheet objects' pool, and a chain of
    // formulas is mostly made of cells near one another: their slots are
    // near one another too, so that a deep walk's lookups stay in the cache,
    // while the higher bits of the address, folded in, part the cells of
    // different blocks.
    size_t home(Cell* cell) const
    {
        const auto position = reinterpret_cast<std::uintptr_t>(cell) / alignof(Cell);
        return size_t(position ^ (position >> m_slotBits)) & (m_slotCount - 1);
    }
    // An index of `size` slots, a power of two; a large one in huge pages.
    void rebuild(size_t size)
    {
        if (size * sizeof(Slot) < HugeRun::kSize) {
            m_smallSlots.assign(size, kEmpty);
            m_slots = m_smallSlots.data();
        } else {
            m_hugeSlots = std::make_unique<HugeRun>(size * sizeof(Slot));
            m_slots = static_cast<Slot*>(m_hugeSlots->memory());
            std::uninitialized_fill_n(m_slots, size, kEmpty);
            std::vector<Slot>().swap(m_smallSlots);
        }
        m_slotCount = size;
        m_slotBits = std::countr_zero(size);
        for (size_t i = 0; i < m_cells.size(); ++i)
            insert(m_cells[i], index32(i));
    }
    void insert(Cell* cell, Slot frame)
    {
        size_t i = home(cell);
        while (m_slots[i] != kEmpty)
            i = (i + 1) & (m_slotCount - 1);
        m_slots[i] = frame;
    }
    // Removes the slot of `frame` and moves later slots of its run back, so
    // that every cell stays reachable from its home.
    void erase(Slot frame)
    {
        const size_t mask = m_slotCount - 1;
        size_t i = home(m_cells[frame]);
        while (m_slots[i] != kEmpty && m_slots[i] != frame)
            i = (i + 1) & mask;
        if (m_slots[i] == kEmpty)
            return;
        for (size_t j = (i + 1) & mask; m_slots[j] != kEmpty; j = (j + 1) & mask) {
            const size_t h = home(m_cells[m_slots[j]]);
            // The slot at j may fill the hole at i when its home is not in (i, j].
            if (((j - h) & mask) >= ((j - i) & mask)) {
                m_slots[i] = m_slots[j];
                i = j;
            }
        }
        m_slots[i] = kEmpty;
    }

    PieceStack<Cell*> m_cells;
    Slot* m_slots = nullptr;
    size_t m_slotCount = 0;
    int m_slotBits = 0; // log2(m_slotCount)
    std::vector<Slot> m_smallSlots;
    std::unique_ptr<HugeRun> m_hugeSlots;
};

// What a walk needs, kept from one formula to the next on a thread so that
// its storage is reused. The first frames keep their compiled formulas; a
// long chain of deeper ones keeps them packed (a word or two a token),
// so that its memory stays small, and unpacks each when it is computed. A
// formula holding a quoted text packs into nothing: it is compiled again.
struct Workspace
{
    static constexpr size_t kKeptPrograms = 64;

    PieceStack<Frame> frames;
    PieceStack<StoredInput> inputs; // of every frame, in frame order
    PieceStack<RangeWalk> ranges; // of the frames walking a range, in frame order
    PieceStack<FormulaProgram::PackedWord> tokens; // of the deep frames, in frame order
    std::vector<FormulaProgram> programs; // of frames[0, kKeptPrograms)
    FormulaProgram deeper;
    Path path;
    QString text; // a cell's formula while it is compiled
    bool busy = false;

    Frame& top() { return frames.back(); }

    void compileCell(Cell* cell, FormulaProgram& program, QChar separator)
    {
        cell->valueInto(text);
        program.recompile(QStringView(text).mid(1), separator);
    }

    // Pushes a frame for `cell`, compiling `formula`, or the cell's own formula without one.
    void push(Cell* cell, const QString* formula, QChar separator)
    {
        const size_t depth = frames.size();
        if (depth < kKeptPrograms && programs.size() <= depth)
            programs.emplace_back();
        FormulaProgram& program = depth < kKeptPrograms ? programs[depth] : deeper;
        if (formula)
            program.recompile(*formula, separator);
        else
            compileCell(cell, program, separator);
        Frame frame;
        frame.cell = cell;
        frame.inputsBegin = frame.input = index32(inputs.size());
        for (const FormulaProgram::Input& input : program.inputs())
            inputs.push_back(StoredInput(input));
        frame.tokensBegin = index32(tokens.size());
        if (depth >= kKeptPrograms) {
            frame.valid = program.isValid();
            frame.packed = program.pack([this](FormulaProgram::PackedWord word) { tokens.push_back(word); });
        }
        frames.push_back(frame);
        path.push(cell);
    }

    // The compiled formula of the top frame.
    FormulaProgram& topProgram(QChar separator)
    {
        const size_t depth = frames.size() - 1;
        if (depth < kKeptPrograms)
            return programs[depth];
        Frame& frame = top();
        if (!frame.packed) {
            compileCell(frame.cell, deeper, separator);
            return deeper;
        }
        deeper.unpack(
            frame.valid, tokens.size() - frame.tokensBegin,
            [&](size_t i) { return tokens[frame.tokensBegin + i]; }, inputs.size() - frame.inputsBegin,
            [&](size_t i) { return inputs[frame.inputsBegin + i].input(); });
        return deeper;
    }

    void pop()
    {
        inputs.shrink(top().inputsBegin);
        tokens.shrink(top().tokensBegin);
        frames.pop_back();
        path.pop();
    }

    void clear()
    {
        frames.clear();
        inputs.clear();
        ranges.clear();
        tokens.clear();
        path.clear();
    }
};

thread_local Workspace t_workspace;

// Takes the thread's workspace, or a fresh one when a walk on this thread is
// still using it (a formula read while another one is computed).
class WorkspaceUse
{
public:
    WorkspaceUse()
        : m_workspace(t_workspace.busy ? m_own.emplace() : t_workspace)
    {
        m_workspace.busy = true;
    }
    ~WorkspaceUse()
    {
        m_workspace.clear();
        m_workspace.busy = false;
    }
    Workspace& operator*() { return m_workspace; }

private:
    std::optional<Workspace> m_own;
    Workspace& m_workspace;
};

using Value = ExpressionEvaluator::Value;

// Gives a computed cell its result; numbers go without text in between.
void store(Cell* cell, const Value& value, QChar separator)
{
    // Most results are whole numbers, which need no text in between at all.
    if (value.kind == Value::Kind::Integer) {
        if (cell->setFormulaWholeNumber(value.integer, char(separator.unicode())))
            return;
    } else if (value.kind == Value::Kind::Real && std::abs(value.real) < 1e15
        && value.real == std::trunc(value.real) && !(value.real == 0 && std::signbit(value.real))) {
        if (cell->setFormulaWholeNumber(std::int64_t(value.real), char(separator.unicode())))
            return;
    }
    char number[FormulaProgram::kNumberTextSize];
    if (const size_t size = FormulaProgram::numberText(value, number))
        cell->setFormulaNumber(std::string_view(number, size), value.toReal());
    else
        cell->setFormulaResult(FormulaProgram::resultText(value));
}

// Computes `formula` (or, without one, the formula of `root`) held by `root`
// (none for a formula of no cell), with every stale formula it reads first;
// those get their results as they are computed, the root's is answered.
// References read `sheet`; `separator` is the region's decimal separator.
Value run(const QString* formula, Cell* root, Spreadsheet* sheet, QChar separator)
{
    // The cells the walk finds stay valid while the main thread edits.
    const CellLifetime::Guard guard;
    SheetReader reader(sheet, formula == nullptr);

    WorkspaceUse use;
    Workspace& work = *use;
    work.push(root, formula, separator);

    while (true) {
        Cell* stale = nullptr;
        while (Cell* dependency = nextDependency(work.top(), work.inputs, work.ranges, reader)) {
            const qsizetype onPath = work.path.find(dependency);
            if (onPath >= 0) {
                // A cell still being computed: every formula from it up to this one is on a cycle.
                work.top().reachesBackTo = std::min(work.top().reachesBackTo, uint32_t(onPath));
                continue;
            }
            // The mark is cleared before computing, as a root's is: a
            // refresh while it is computed marks it again, to be computed
            // once more when next read.
            if (dependency->isFormula() && dependency->takeNeedsUpdate()) {
                stale = dependency;
                break;
            }
        }
        if (stale) {
            work.push(stale, nullptr, separator);
            continue;
        }

        const size_t index = work.frames.size() - 1;
        const uint32_t reachesBackTo = work.top().reachesBackTo;
        Value result = reachesBackTo <= index ? Value::fromText(FormulaProgram::invalidText)
                                              : work.topProgram(separator).evaluateValue(reader);
        if (index == 0)
            return result;
        Cell* cell = work.top().cell;
        work.pop();
        work.top().reachesBackTo = std::min(work.top().reachesBackTo, reachesBackTo);
        store(cell, result, separator);
    }
}

} // namespace

QString FormulaCellEvaluator::processFormula(const QString& formula, Cell& cell, Spreadsheet* sheet)
{
    return FormulaProgram::resultText(run(&formula, &cell, sheet, Formula::decimalSeparator()));
}

void FormulaCellEvaluator::computeCellFormula(Cell& cell, Spreadsheet* sheet)
{
    const QChar separator = Formula::decimalSeparator();
    store(&cell, run(nullptr, &cell, sheet, separator), separator);
}
