#include "SpreadsheetMetadata.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include <QFile>
#include <QXmlStreamReader>

#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/ReplacingFile.h"
#include "spreadsheet/GridConstants.h"
#include "spreadsheet/Spreadsheet.h"

namespace {

// Cells this far below the sheet's rows are taken for damage: growing to them
// would only fill memory with empty rows.
constexpr int MaximumRowsBeyond = 100000;
constexpr int MaximumColumnWidth = 100000;

// A decimal integer as the attribute starts with it ("12px" is 12); 0 when it
// holds none; saturated at the int range.
int intValue(QStringView text)
{
    qsizetype i = 0;
    while (i < text.size() && text[i].isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    long long value = 0;
    while (i < text.size() && text[i] >= u'0' && text[i] <= u'9') {
        value = std::min<long long>(value * 10 + (text[i].unicode() - u'0'), 1LL << 32);
        ++i;
    }
    if (negative)
        value = -value;
    return int(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

} // namespace

SpreadsheetMetadata::SpreadsheetMetadata(const QUrl& fileUrl, Spreadsheet* spreadsheet)
    : PlatformDocument(fileUrl)
    , m_spreadsheet(spreadsheet)
{
}

SpreadsheetMetadata::~SpreadsheetMetadata() = default;

std::optional<QByteArray> SpreadsheetMetadata::contentsForType(const QString&, platform::Error*)
{
    if (m_streamingSave || !m_spreadsheet)
        return QByteArray();
    return contents(*m_spreadsheet);
}

bool SpreadsheetMetadata::loadFromContents(const QByteArray& contents, const QString&, platform::Error*)
{
    if (m_spreadsheet)
        load(contents, *m_spreadsheet);
    return true;
}

namespace {

// Writes the sidecar of a sheet in pieces of about a megabyte to a sink.
// Each row is read under one hold of the sheet's lock. A row gets an element
// for every column up to its last value, a slot that holds no cell written
// with a new cell's styles without making the cell; past that, only cells
// styled otherwise than a new one. Column widths stop at maxColumns, past
// which the reader keeps none.
class Writer
{
public:
    using Sink = std::function<bool(const char* data, size_t size)>;

    explicit Writer(Sink sink)
        : m_sink(std::move(sink))
    {
        reserve(64 << 10); // grows up to a piece and a row for large sheets
    }

    bool write(Spreadsheet& sheet)
    {
        const Pair box = sheet.contentBox();
        text("<Tabulon><ColumnDefinitions>");
        for (int c = 0; c <= box.x() && c < grid::maxColumns; ++c) {
            text("<ColumnDefinition width=\"");
            number(sheet.columnDefinition(c).width());
            text("\" />");
        }
        text("</ColumnDefinitions><Cells>");
        const Cell defaults;
        const std::string defaultStyles(styles(defaults));
        const std::uint64_t defaultKey = styleKey(defaults);
        for (int r = 0; r <= box.y(); ++r) {
            // "<Cell row="r" col="", the same for the whole row.
            char prefix[32];
            char* end = std::copy(CellStart.begin(), CellStart.end(), prefix);
            end = std::to_chars(end, prefix + sizeof prefix, r).ptr;
            end = std::copy(ColumnStart.begin(), ColumnStart.end(), end);
            const std::string_view rowPrefix(prefix, size_t(end - prefix));
            {
                std::lock_guard lock(sheet.mutex());
                const auto& rows = sheet.rowCells();
                static const std::vector<CellSlot> none;
                const auto& row = size_t(r) < rows.size() ? rows[size_t(r)] : none;
                size_t width = row.size();
                while (width > 0 && (!row[width - 1] || row[width - 1]->isEmpty()))
                    --width;
                reserve(m_size + std::max<size_t>(width, 1) * MaximumElement + 1);
                for (size_t c = 0; c < width; ++c) {
                    const Cell* cell = row[c].get();
                    put(rowPrefix);
                    putNumber(c);
                    put(cell ? styles(*cell) : defaultStyles);
                }
                for (size_t c = width; c < row.size(); ++c) {
                    const Cell* cell = row[c].get();
                    if (!cell || styleKey(*cell) == defaultKey)
                        continue;
                    reserve(m_size + MaximumElement + 1);
                    put(rowPrefix);
                    putNumber(c);
                    put(styles(*cell));
                }
            }
            m_data[m_size++] = '\n';
            if (m_size >= Piece && !flush())
                return false;
        }
        text("</Cells></Tabulon>");
        return flush();
    }

private:
    static constexpr size_t Piece = 1 << 20;
    // No element runs longer: two ints and four small ones with their names.
    static constexpr size_t MaximumElement = 256;
    static constexpr size_t RecentStyles = 8;
    static constexpr std::string_view CellStart = "<Cell row=\"";
    static constexpr std::string_view ColumnStart = "\" col=\"";

    // The rest of a cell's element after its column, for the few styles a
    // sheet uses: made once for each and copied after.
    static std::uint64_t styleKey(const Cell& cell)
    {
        return std::uint64_t(cell.isBoldFont()) | std::uint64_t(cell.isItalicFont()) << 1
            | std::uint64_t(std::uint8_t(cell.foreground())) << 8
            | std::uint64_t(std::uint8_t(cell.background())) << 16
            | std::uint64_t(std::uint8_t(cell.decimals())) << 24
            | std::uint64_t(std::uint8_t(cell.format())) << 32;
    }

    std::string_view styles(const Cell& cell)
    {
        const std::uint64_t key = styleKey(cell);
        for (const auto& [recentKey, recentText] : m_styles) {
            if (recentKey == key)
                return recentText;
        }
        std::string element = cell.isBoldFont() ? "\" isBoldFont=\"true" : "\" isBoldFont=\"false";
        element += cell.isItalicFont() ? "\" isItalicFont=\"true" : "\" isItalicFont=\"false";
        element += "\" foreground=\"" + std::to_string(cell.foreground());
        element += "\" background=\"" + std::to_string(cell.background());
        element += "\" decimals=\"" + std::to_string(cell.decimals());
        element += "\" format=\"" + std::to_string(cell.format()) + "\" />";
        if (m_styles.size() == RecentStyles)
            m_styles.erase(m_styles.begin());
        m_styles.emplace_back(key, std::move(element));
        return m_styles.back().second;
    }

    void reserve(size_t capacity)
    {
        if (capacity <= m_capacity)
            return;
        capacity = std::max(capacity, m_capacity * 2);
        auto data = std::make_unique_for_overwrite<char[]>(capacity);
        std::copy_n(m_data.get(), m_size, data.get());
        m_data = std::move(data);
        m_capacity = capacity;
    }

    // Copies into room already reserved.
    void put(std::string_view piece)
    {
        std::memcpy(m_data.get() + m_size, piece.data(), piece.size());
        m_size += piece.size();
    }

    void text(std::string_view piece)
    {
        reserve(m_size + piece.size());
        put(piece);
    }

    template <typename Integer> void putNumber(Integer value)
    {
        m_size = size_t(
            std::to_chars(m_data.get() + m_size, m_data.get() + m_capacity, value).ptr - m_data.get());
    }

    void number(int value)
    {
        reserve(m_size + 16);
        putNumber(value);
    }

    bool flush()
    {
        const bool ok = m_sink(m_data.get(), m_size);
        m_size = 0;
        return ok;
    }

    Sink m_sink;
    std::unique_ptr<char[]> m_data;
    size_t m_size = 0;
    size_t m_capacity = 0;
    std::vector<std::pair<std::uint64_t, std::string>> m_styles;
};

} // namespace

QByteArray SpreadsheetMetadata::contents(const Spreadsheet& constSheet)
{
    QByteArray xml;
    Writer writer([&xml](const char* data, size_t size) {
        xml.append(data, qsizetype(size));
        return true;
    });
    writer.write(const_cast<Spreadsheet&>(constSheet));
    return xml;
}

bool SpreadsheetMetadata::save(const QUrl& url, SaveOperation operation, platform::Error* error)
{
    // The document base asks for the contents and then writes them; here the
    // contents are left empty and writeContents() makes the file itself.
    m_streamingSave = m_spreadsheet != nullptr;
    // The sheet's own file was checked for outside changes; its sidecar
    // follows it.
    forgetOutsideChanges();
    const bool ok = PlatformDocument::save(url, operation, error);
    m_streamingSave = false;
    return ok;
}

bool SpreadsheetMetadata::writeContents(const QByteArray& contents, const QUrl& url, platform::Error* error)
{
    if (!m_streamingSave)
        return PlatformDocument::writeContents(contents, url, error);
    const QString path = url.toLocalFile();
    // The formatting is the user's work, not made again from anything: it
    // reaches the disk as the sheet's own file does. A held file is synced
    // here, on the thread that wrote it, while the sheet's is being written.
    auto file = std::make_unique<platform::ReplacingFile>(path);
    if (!file->open())
        return platform::fail(error, platform::PlatformDocument::WriteFailed,
            QStringLiteral("The file “%1” couldn’t be saved: %2").arg(path, file->errorString()));
    Writer writer([&file](const char* data, size_t size) { return file->write(data, size); });
    const bool written = writer.write(*m_spreadsheet);
    if (written && m_holdingSave) {
        if (!file->finishWriting())
            return platform::fail(error, platform::PlatformDocument::WriteFailed,
                QStringLiteral("The file “%1” couldn’t be saved: %2").arg(path, file->errorString()));
        m_heldFile = std::move(file);
        return true;
    }
    if (!written || !file->commit())
        return platform::fail(error, platform::PlatformDocument::WriteFailed,
            QStringLiteral("The file “%1” couldn’t be saved: %2").arg(path, file->errorString()));
    return true;
}

bool SpreadsheetMetadata::saveHeld(const QUrl& url, SaveOperation operation, platform::Error* error)
{
    discardHeldSave();
    m_holdingSave = true;
    const bool ok = save(url, operation, error);
    m_holdingSave = false;
    // Without a sheet to stream from, the file was written in place at once.
    return ok;
}

bool SpreadsheetMetadata::commitHeldSave(platform::Error* error)
{
    if (!m_heldFile)
        return true;
    const std::unique_ptr<platform::ReplacingFile> file = std::move(m_heldFile);
    if (!file->commit())
        return platform::fail(error, platform::PlatformDocument::WriteFailed,
            QStringLiteral("The file “%1” couldn’t be saved: %2").arg(filePath(), file->errorString()));
    return true;
}

bool SpreadsheetMetadata::commitHeldSaveTogether(platform::ReplacingFile& sheetFile, platform::Error* error)
{
    if (!m_heldFile)
        return sheetFile.commit() ? true : platform::fail(error, WriteFailed, sheetFile.errorString());
    const std::unique_ptr<platform::ReplacingFile> file = std::move(m_heldFile);
    if (!platform::ReplacingFile::commitTogether({&sheetFile, file.get()}))
        return platform::fail(error, WriteFailed, sheetFile.errorString());
    return true;
}

bool SpreadsheetMetadata::holdsOnlyDefaults(const Spreadsheet& constSheet)
{
    auto& sheet = const_cast<Spreadsheet&>(constSheet);
    const Pair box = sheet.contentBox();
    for (int c = 0; c <= box.x() && c < grid::maxColumns; ++c) {
        if (sheet.columnDefinition(c).width() != grid::defaultColumnWidth)
            return false;
    }
    const Cell defaults;
    std::lock_guard lock(sheet.mutex());
    for (const auto& row : sheet.rowCells()) {
        for (const CellSlot& slot : row) {
            const Cell* cell = slot.get();
            // A cell shown as a number takes the number format by itself,
            // again at the next open; a percent or currency is the user's.
            if (cell
                && (cell->isBoldFont() != defaults.isBoldFont()
                    || cell->isItalicFont() != defaults.isItalicFont()
                    || cell->foreground() != defaults.foreground()
                    || cell->background() != defaults.background() || cell->decimals() != defaults.decimals()
                    || (cell->format() != Cell::Text && cell->format() != Cell::Number)))
                return false;
        }
    }
    return true;
}

void SpreadsheetMetadata::discardHeldSave()
{
    m_heldFile.reset(); // an uncommitted file removes itself
}

namespace {

// What one Cell element says; decimals only when it is given.
struct CellStyle
{
    int row = 0;
    int column = 0;
    bool bold = false;
    bool italic = false;
    int foreground = 0;
    int background = 0;
    std::optional<int> decimals;
    int format = 0;
};

// Applies what the reader read, with the same checks for either reader.
class Applier
{
public:
    Applier(Spreadsheet& sheet, int rowLimit)
        : m_sheet(sheet)
        , m_maxColumns(grid::maxColumns)
        , m_rowLimit(rowLimit)
    {
    }

    void startColumns()
    {
        m_columnsListed = true;
        m_columns.clear();
    }

    void addColumn(int width)
    {
        m_columnsListed = true;
        if (m_columns.size() < m_maxColumns)
            m_columns.append(ColumnDefinition(std::clamp(width, 0, MaximumColumnWidth)));
    }

    void applyCell(const CellStyle& style)
    {
        if (style.row < 0 || style.column < 0 || style.row >= m_rowLimit)
            return;
        // Past maxColumns only cells that a long CSV line made exist.
        Cell* cell = style.column < m_maxColumns ? m_sheet.cellAtRow(style.row, style.column)
                                                 : m_sheet.cellWithinSheet(style.row, style.column);
        if (!cell)
            return;
        // Only what differs is set: the setters are atomic writes, and a
        // sidecar mostly repeats what the cells hold already.
        auto set = [cell](auto get, auto put, auto value) {
            if ((cell->*get)() != value)
                (cell->*put)(value);
        };
        set(&Cell::isBoldFont, &Cell::setBoldFont, style.bold);
        set(&Cell::isItalicFont, &Cell::setItalicFont, style.italic);
        set(&Cell::foreground, &Cell::setForeground, style.foreground);
        set(&Cell::background, &Cell::setBackground, style.background);
        set(&Cell::format, &Cell::setFormat, style.format);
        if (style.decimals)
            set(&Cell::decimals, &Cell::setDecimals, *style.decimals);
    }

    void finish()
    {
        if (!m_columnsListed) {
            m_sheet.updateAbsoluteX();
            return;
        }
        // The sheet may be wider than the sidecar knew (its CSV file changed).
        const int width = std::min(m_maxColumns, m_sheet.columnCount());
        while (m_columns.size() < width)
            m_columns.append(ColumnDefinition(grid::defaultColumnWidth));
        m_sheet.setColumnDefinitions(m_columns);
    }

private:
    Spreadsheet& m_sheet;
    const int m_maxColumns;
    const int m_rowLimit;
    bool m_columnsListed = false;
    QList<ColumnDefinition> m_columns;
};

// Reads the file as the writer lays it out, piece by piece, which is fast on
// large sheets. It stops at the first difference, after applying what came
// before it; the XML parser then reads the file from the start (applying the
// same elements again changes nothing).
class CanonicalReader
{
public:
    enum class State { Root, Columns, ColumnList, Cells, CellList, Closing, Done };

    // A reader that applies what it reads, from the file's start or, going
    // on from another reader, from `state`.
    explicit CanonicalReader(Applier& applier, State state = State::Root)
        : m_applier(&applier)
        , m_state(state)
    {
    }
    // A reader of a piece of the cell list that keeps the cells it reads.
    explicit CanonicalReader(std::vector<CellStyle>& cells)
        : m_cells(&cells)
        , m_state(State::CellList)
    {
    }

    // Takes the next piece of the file; false once the file is not in the
    // writer's form.
    bool feed(std::string_view piece)
    {
        if (m_failed)
            return false;
        if (!m_pending.empty()) {
            // Complete the tag that the previous piece ended in.
            const size_t close = piece.find('>');
            m_pending.append(piece.substr(0, close == std::string_view::npos ? piece.size() : close + 1));
            if (close == std::string_view::npos)
                return m_pending.size() < MaximumTag || fail();
            piece.remove_prefix(close + 1);
            const std::string tag = std::move(m_pending);
            m_pending.clear();
            if (parse(tag) != tag.size())
                return fail();
        }
        const size_t consumed = parse(piece);
        if (m_failed)
            return false;
        m_pending.assign(piece.substr(consumed));
        return m_pending.size() < MaximumTag || fail();
    }

    // At the end of the file: whether it was read whole.
    bool finish() { return !m_failed && m_pending.empty() && m_state == State::Done; }
    // Whether all read so far was in the writer's form and ended with a
    // whole tag; and where in the file the reader is.
    bool sound() const { return !m_failed && m_pending.empty(); }
    State state() const { return m_state; }

private:
    // No tag runs this long in the writer's form.
    static constexpr size_t MaximumTag = 4096;

    // Reads the complete tags of the text; answers how much it took.
    size_t parse(std::string_view text)
    {
        size_t position = 0;
        for (;;) {
            while (position < text.size() && text[position] == '\n')
                ++position;
            if (position == text.size())
                return position;
            if (text[position] != '<') {
                fail();
                return position;
            }
            const size_t close = text.find('>', position);
            if (close == std::string_view::npos)
                return position; // the rest of this tag comes with the next piece
            if (!tag(text.substr(position, close + 1 - position))) {
                fail();
                return position;
            }
            position = close + 1;
        }
    }

    bool fail()
    {
        m_failed = true;
        return false;
    }

    bool tag(std::string_view tag)
    {
        switch (m_state) {
        case State::Root:
            return advance(tag == "<Tabulon>", State::Columns);
        case State::Columns:
            if (tag != "<ColumnDefinitions>" || !m_applier)
                return false;
            m_applier->startColumns();
            m_state = State::ColumnList;
            return true;
        case State::ColumnList:
            if (tag == "</ColumnDefinitions>")
                return advance(true, State::Cells);
            return columnDefinition(tag);
        case State::Cells:
            return advance(tag == "<Cells>", State::CellList);
        case State::CellList:
            if (tag == "</Cells>")
                return advance(true, State::Closing);
            return cell(tag);
        case State::Closing:
            return advance(tag == "</Tabulon>", State::Done);
        case State::Done:
            return false;
        }
        return false;
    }

    bool advance(bool matched, State next)
    {
        if (matched)
            m_state = next;
        return matched;
    }

    bool columnDefinition(std::string_view tag)
    {
        int width = 0;
        if (!take(tag, "<ColumnDefinition width=\"") || !integer(tag, width) || tag != "\" />")
            return false;
        if (!m_applier)
            return false;
        m_applier->addColumn(width);
        return true;
    }

    bool cell(std::string_view tag)
    {
        CellStyle style;
        int decimals = 0;
        if (!take(tag, "<Cell row=\"") || !integer(tag, style.row) || !take(tag, "\" col=\"")
            || !integer(tag, style.column) || !take(tag, "\" isBoldFont=\"") || !flag(tag, style.bold)
            || !take(tag, "\" isItalicFont=\"") || !flag(tag, style.italic) || !take(tag, "\" foreground=\"")
            || !integer(tag, style.foreground) || !take(tag, "\" background=\"")
            || !integer(tag, style.background) || !take(tag, "\" decimals=\"") || !integer(tag, decimals)
            || !take(tag, "\" format=\"") || !integer(tag, style.format) || tag != "\" />")
            return false;
        style.decimals = decimals;
        if (m_cells)
            m_cells->push_back(style);
        else
            m_applier->applyCell(style);
        return true;
    }

    static bool take(std::string_view& text, std::string_view expected)
    {
        if (text.substr(0, expected.size()) != expected)
            return false;
        text.remove_prefix(expected.size());
        return true;
    }

    static bool integer(std::string_view& text, int& value)
    {
        if (text.empty() || !(text.front() == '-' || (text.front() >= '0' && text.front() <= '9')))
            return false;
        const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
        if (result.ec != std::errc())
            return false;
        text.remove_prefix(size_t(result.ptr - text.data()));
        return true;
    }

    static bool flag(std::string_view& text, bool& value)
    {
        if (take(text, "true"))
            value = true;
        else if (take(text, "false"))
            value = false;
        else
            return false;
        return true;
    }

    Applier* m_applier = nullptr;
    std::vector<CellStyle>* m_cells = nullptr; // kept instead of applied
    std::string m_pending;
    State m_state = State::Root;
    bool m_failed = false;
};

// The first line start at or after `from` in the file (0, or just after a
// line break), or its size when none follows. Reads from `from` - 1 on.
std::optional<qint64> lineStartFrom(QFile& file, qint64 from)
{
    if (from <= 0)
        return 0;
    if (!file.seek(from - 1))
        return std::nullopt;
    QByteArray chunk(64 << 10, Qt::Uninitialized);
    for (qint64 position = from - 1;;) {
        const qint64 read = file.read(chunk.data(), chunk.size());
        if (read < 0)
            return std::nullopt;
        if (read == 0)
            return position;
        const void* lineBreak = std::memchr(chunk.constData(), '\n', size_t(read));
        if (lineBreak)
            return position + (static_cast<const char*>(lineBreak) - chunk.constData()) + 1;
        position += read;
    }
}

// What a piece of the cell list held, read on its own.
struct CellListPiece
{
    std::vector<CellStyle> cells;
    CanonicalReader::State state = CanonicalReader::State::CellList; // where it ended
    bool sound = false; // in the writer's form, whole tags only
    bool readFailed = false;
};

// Reads the lines that start within [from, to) of the file at `path` as a
// part of the cell list. The lines of neighbouring pieces meet exactly, as
// each finds the same line starts.
CellListPiece readCellListPiece(const QString& path, qint64 from, qint64 to)
{
    CellListPiece piece;
    QFile file(path);
    const std::optional<qint64> start
        = file.open(QIODevice::ReadOnly) ? lineStartFrom(file, from) : std::nullopt;
    const std::optional<qint64> end = start ? lineStartFrom(file, to) : std::nullopt;
    if (!end || !file.seek(*start)) {
        piece.readFailed = true;
        return piece;
    }
    CanonicalReader reader(piece.cells);
    QByteArray chunk(256 << 10, Qt::Uninitialized);
    for (qint64 position = *start; position < *end;) {
        const qint64 read = file.read(chunk.data(), std::min<qint64>(chunk.size(), *end - position));
        piece.readFailed = read < 0;
        if (read <= 0)
            return piece; // a file cut short as it was read is not in the writer's form
        position += read;
        if (!reader.feed(std::string_view(chunk.constData(), size_t(read))))
            return piece;
    }
    piece.sound = reader.sound();
    piece.state = reader.state();
    return piece;
}

// Rounds of pieces of the cell list, a piece for each core: the next round
// is read on the global queue while the caller applies the last.
class CellListRounds
{
public:
    struct Round
    {
        std::vector<qint64> bounds; // piece k is read from bounds[k] to bounds[k + 1]
        std::vector<CellListPiece> pieces;
    };

    CellListRounds(const QString& path, qint64 size, qint64 piece)
        : m_path(path)
        , m_size(size)
        , m_piece(piece)
    {
    }
    // A round being read is waited for.
    ~CellListRounds()
    {
        if (m_read.valid())
            m_read.wait();
    }

    // Starts reading the round from `from`; the one before was taken.
    void start(qint64 from)
    {
        auto round = std::make_shared<Round>();
        round->bounds.push_back(from);
        const size_t pieces = std::max(1U, std::thread::hardware_concurrency());
        while (round->bounds.size() <= pieces && round->bounds.back() < m_size)
            round->bounds.push_back(std::min(m_size, round->bounds.back() + m_piece));
        round->pieces.resize(round->bounds.size() - 1);
        auto read = std::make_shared<std::promise<void>>();
        m_read = read->get_future();
        m_round = round;
        platform::DispatchQueue::global().async([round, read, path = m_path] {
            try {
                platform::DispatchQueue::concurrentPerform(round->pieces.size(), [&](size_t k) {
                    round->pieces[k] = readCellListPiece(path, round->bounds[k], round->bounds[k + 1]);
                });
                read->set_value();
            } catch (...) {
                read->set_exception(std::current_exception());
            }
        });
    }
    // The round started last, once read; throws what reading it threw.
    std::shared_ptr<Round> take()
    {
        m_read.get();
        return std::move(m_round);
    }

private:
    const QString m_path;
    const qint64 m_size;
    const qint64 m_piece;
    std::shared_ptr<Round> m_round;
    std::future<void> m_read;
};

int rowLimitFor(const Spreadsheet& sheet)
{
    return int(std::min<long long>(
        INT_MAX, std::max(sheet.rowCount(), grid::defaultRows) + static_cast<long long>(MaximumRowsBeyond)));
}

// The general reader: any XML, elements wherever they stand. Whether the
// XML parsed to its end; what came before a fault is applied either way.
bool loadXml(const QByteArray& contents, Spreadsheet& sheet, int rowLimit)
{
    Applier applier(sheet, rowLimit);
    QXmlStreamReader reader(contents);
    reader.setNamespaceProcessing(false);
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringView name = reader.qualifiedName().isEmpty() ? reader.name() : reader.qualifiedName();
        const QXmlStreamAttributes attributes = reader.attributes();
        if (name == u"ColumnDefinitions") {
            applier.startColumns();
        } else if (name == u"ColumnDefinition") {
            applier.addColumn(intValue(attributes.value(QLatin1String("width"))));
        } else if (name == u"Cell") {
            CellStyle style;
            style.row = intValue(attributes.value(QLatin1String("row")));
            style.column = intValue(attributes.value(QLatin1String("col")));
            style.bold = attributes.value(QLatin1String("isBoldFont")) == u"true";
            style.italic = attributes.value(QLatin1String("isItalicFont")) == u"true";
            style.foreground = intValue(attributes.value(QLatin1String("foreground")));
            style.background = intValue(attributes.value(QLatin1String("background")));
            style.format = intValue(attributes.value(QLatin1String("format")));
            if (attributes.hasAttribute(QLatin1String("decimals")))
                style.decimals = intValue(attributes.value(QLatin1String("decimals")));
            applier.applyCell(style);
        }
    }
    if (reader.hasError())
        qCWarning(lcSpreadsheet) << "Sidecar read up to line" << reader.lineNumber() << ":"
                                 << reader.errorString();
    applier.finish();
    return !reader.hasError();
}

// A free name beside `path` for a file set aside: "<path>.damaged", then
// "<path>.damaged-2" and on.
QString setAsideName(const QString& path)
{
    QString name = path + QStringLiteral(".damaged");
    for (int n = 2; QFile::exists(name); ++n)
        name = path + QStringLiteral(".damaged-%1").arg(n);
    return name;
}

} // namespace

void SpreadsheetMetadata::load(const QByteArray& contents, Spreadsheet& sheet)
{
    const int rowLimit = rowLimitFor(sheet);
    Applier applier(sheet, rowLimit);
    CanonicalReader canonical(applier);
    if (canonical.feed(std::string_view(contents.constData(), size_t(contents.size())))
        && canonical.finish()) {
        applier.finish();
        return;
    }
    loadXml(contents, sheet, rowLimit);
}

bool SpreadsheetMetadata::readFromURL(const QUrl& url, platform::Error* error)
{
    QFile file(url.toLocalFile());
    if (!m_spreadsheet || !file.open(QIODevice::ReadOnly))
        return PlatformDocument::readFromURL(url, error); // reports the failure as usual
    const int rowLimit = rowLimitFor(*m_spreadsheet);
    Applier applier(*m_spreadsheet, rowLimit);
    const QString path = url.toLocalFile();
    constexpr qint64 Piece = 1 << 20;
    QByteArray piece(Piece, Qt::Uninitialized);
    // Feeds the file from `from` up to `to` (or its end) to `reader` while it
    // reads the writer's form (`soFar`); false on a read error.
    auto feed = [&](CanonicalReader& reader, qint64 from, qint64 to, bool& soFar) {
        if (!file.seek(from))
            return false;
        for (qint64 position = from; soFar && position < to;) {
            const qint64 read = file.read(piece.data(), std::min(Piece, to - position));
            if (read < 0)
                return false;
            if (read == 0)
                break;
            position += read;
            soFar = reader.feed(std::string_view(piece.constData(), size_t(read)));
        }
        return true;
    };
    // The head up to a line start about a piece in, here; the rest of a long
    // cell list in pieces read on several threads and applied here in the
    // file's order, so that a sidecar that is not in the writer's form is
    // applied up to where it was before the XML parser takes over.
    const qint64 size = file.size();
    const std::optional<qint64> head = lineStartFrom(file, std::min(size, Piece));
    if (!head)
        return PlatformDocument::readFromURL(url, error);
    CanonicalReader canonical(applier);
    bool canonicalSoFar = true;
    if (!feed(canonical, 0, *head, canonicalSoFar))
        return PlatformDocument::readFromURL(url, error);
    bool whole = false;
    if (canonicalSoFar && canonical.sound() && canonical.state() == CanonicalReader::State::CellList) {
        qint64 from = *head;
        auto state = CanonicalReader::State::CellList;
        CellListRounds rounds(path, size, Piece);
        rounds.start(from);
        while (canonicalSoFar && from < size && state == CanonicalReader::State::CellList) {
            const std::shared_ptr<CellListRounds::Round> round = rounds.take();
            const std::vector<qint64>& bounds = round->bounds;
            std::vector<CellListPiece>& pieces = round->pieces;
            if (bounds.back() < size)
                rounds.start(bounds.back());
            for (size_t k = 0; k < pieces.size(); ++k) {
                if (pieces[k].readFailed)
                    return PlatformDocument::readFromURL(url, error);
                if (!pieces[k].sound) {
                    canonicalSoFar = false;
                    break;
                }
                for (const CellStyle& style : pieces[k].cells)
                    applier.applyCell(style);
                state = pieces[k].state;
                from = bounds[k + 1];
                if (state != CanonicalReader::State::CellList)
                    break;
            }
        }
        whole = canonicalSoFar && state == CanonicalReader::State::Done;
        if (canonicalSoFar && from < size) {
            // The cell list ended before the last piece: what follows it is read here.
            const std::optional<qint64> next = lineStartFrom(file, from);
            if (!next)
                return PlatformDocument::readFromURL(url, error);
            CanonicalReader rest(applier, state);
            if (!feed(rest, *next, size, canonicalSoFar))
                return PlatformDocument::readFromURL(url, error);
            whole = canonicalSoFar && rest.finish();
        }
    } else if (canonicalSoFar) {
        if (!feed(canonical, *head, size, canonicalSoFar))
            return PlatformDocument::readFromURL(url, error);
        whole = canonicalSoFar && canonical.finish();
    }
    if (whole) {
        applier.finish();
        return true;
    }
    file.seek(0);
    const QByteArray contents = file.readAll();
    if (file.error() != QFileDevice::NoError)
        return PlatformDocument::readFromURL(url, error);
    file.close();
    if (loadXml(contents, *m_spreadsheet, rowLimit))
        return true;
    // A sidecar cut short (a crash while it was written) or otherwise
    // damaged: what it held up to the damage is applied; the file itself is
    // kept aside under another name for the user, and the open fails so that
    // a sound one is made from the sheet.
    const QString aside = setAsideName(path);
    if (!QFile::rename(path, aside))
        return true; // kept as it is: the sheet still opens with what was read
    m_setAsidePath = aside;
    return platform::fail(error, platform::PlatformDocument::ReadFailed,
        QStringLiteral("The file “%1” couldn’t be read: it is damaged.").arg(path));
}

QString SpreadsheetMetadata::takeSetAsidePath()
{
    return std::exchange(m_setAsidePath, QString());
}
