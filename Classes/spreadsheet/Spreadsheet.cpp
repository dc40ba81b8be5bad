#include "Spreadsheet.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <condition_variable>
#include <exception>
#include <functional>
#include <iterator>
#include <optional>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>
#include <QFileInfo>

#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/HiddenTemporary.h"
#include "foundation/Log.h"
#include "foundation/MemoryPolicy.h"
#include "foundation/Paths.h"
#include "foundation/ReplacingFile.h"
#include "foundation/WholeWrite.h"
#include "spreadsheet/CellLifetime.h"
#include "spreadsheet/CsvReader.h"
#include "spreadsheet/CsvWriter.h"
#include "spreadsheet/FormulaDependents.h"
#include "spreadsheet/GridConstants.h"
#include "spreadsheet/ParallelPieces.h"
#include "spreadsheet/SpreadsheetMetadata.h"

namespace {

// The rows read from one piece of a CSV text, as cells.
struct CsvPiece
{
    std::vector<std::vector<CellSlot>> rows;
    size_t firstRowStart = 0;
    size_t end = 0; // where the row after the last would begin
    size_t width = 0;
    // Of the rows holding fields, counting the empty field after a trailing
    // separator: other programs end a row with one where its last cell is empty.
    size_t narrowest = SIZE_MAX;
    size_t widest = 0;
    size_t rowsWithFields = 0;
    bool blankLines = false;
    CsvReader::Bound beyond = CsvReader::Bound::None;
};

// Rows get room for at least `width` cells, the sheet's width, so that
// they need not grow again once joined.
CsvPiece readPiece(const CsvReader& whole, size_t from, size_t to, size_t width)
{
    CsvPiece piece;
    CsvReader reader(whole, from, to);
    piece.firstRowStart = reader.nextRowStart();
    std::vector<std::string_view> fields;
    while (reader.readRow(fields)) {
        auto& cells = piece.rows.emplace_back(std::max(fields.size(), width));
        for (size_t c = 0; c < fields.size(); ++c) {
            if (fields[c].empty())
                continue;
            cells[c] = std::make_unique<Cell>(fields[c], Cell::Origin::File);
        }
        piece.width = std::max(piece.width, fields.size());
        if (fields.empty()) {
            piece.blankLines = true;
        } else {
            const size_t written = fields.size() + (reader.endedWithSeparator() ? 1 : 0);
            piece.narrowest = std::min(piece.narrowest, written);
            piece.widest = std::max(piece.widest, written);
            ++piece.rowsWithFields;
        }
    }
    piece.beyond = reader.beyondBounds();
    piece.end = reader.nextRowStart();
    return piece;
}

// Storage for `capacity` elements, holding `count` empty ones: the memory
// that the present elements will take is touched here, not while they are
// moved in.
template <typename T> std::vector<T> roomFor(size_t count, size_t capacity)
{
    std::vector<T> room;
    room.reserve(std::max(count, capacity));
    room.resize(count);
    return room;
}

// Moves the elements into `room` when it holds them without growing, and
// leaves the old storage, with the emptied elements, in `room`.
template <typename T> void moveInto(std::vector<T>& items, std::vector<T>& room)
{
    if (room.capacity() < items.size())
        return;
    room.resize(items.size());
    std::move(items.begin(), items.end(), room.begin());
    items.swap(room);
}

} // namespace

std::shared_ptr<Document> Spreadsheet::makeDocumentOfSameClass(const QUrl& url) const
{
    return std::make_shared<Spreadsheet>(url);
}

Spreadsheet::Spreadsheet(const QUrl& fileUrl)
    : Document(fileUrl)
{
    resizeWithX(grid::defaultColumns, grid::defaultRows);
    m_metadata = std::make_shared<SpreadsheetMetadata>(QUrl::fromLocalFile(metadataPath()), this);
    // What was worked out for a sheet dropped at this address is not this one's.
    Cell::cellsChanged();
}

Spreadsheet::~Spreadsheet()
{
    settleDependentsAhead();
    CellLifetime::retire(std::move(m_rowCells));
    Cell::cellsChanged();
}

namespace {

// Saves of earlier versions marked the save under way beside the sidecar
// with what the sheet's file and the sidecar were before it; one cut short
// between its two renames shows at the next open as a sheet file that
// changed beside a sidecar that did not: that sidecar belongs to the sheet's
// earlier version. Such a mark left behind is still read at the next open.
QString saveMarkPath(const QString& sidecarPath)
{
    return sidecarPath + QStringLiteral(".saving");
}

// Which file is at the path, its size and modification time; "none" when
// nothing is there.
QByteArray fileStamp(const QString& path)
{
    struct stat st = {};
    if (::stat(platform::Paths::encodeName(path).constData(), &st) != 0)
        return QByteArrayLiteral("none");
    return QByteArray::number(quint64(st.st_dev)) + ':' + QByteArray::number(quint64(st.st_ino)) + ':'
        + QByteArray::number(qint64(st.st_size)) + ':' + QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.'
        + QByteArray::number(qint64(st.st_mtim.tv_nsec));
}

// A save touches the sidecar once the pair is in place, so a sheet file
// newer than its sidecar was written by someone we get no word from (an SMB
// guest, another program) and the formatting is its earlier version's. The
// grace covers sidecars of saves from before the touch, which may have been
// written a moment before their sheet's file, and file systems that keep
// times to 2 s.
constexpr qint64 kSidecarGraceNs = 2'000'000'000;

std::optional<qint64> modifiedNs(const QString& path)
{
    struct stat st = {};
    if (::stat(platform::Paths::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
}

bool writtenOverAfterItsSidecar(const QString& sheetPath, const QString& sidecarPath)
{
    const std::optional<qint64> sheet = modifiedNs(sheetPath);
    const std::optional<qint64> sidecar = modifiedNs(sidecarPath);
    return sheet && sidecar && *sheet > *sidecar + kSidecarGraceNs;
}

} // namespace

bool Spreadsheet::formattingNotForReplacement(const QString& sheetPath, qint64 replacementModifiedNs)
{
    const QString sidecar = companionPath(sheetPath, QStringLiteral(".%@.metadata"), true);
    const std::optional<qint64> formatting = modifiedNs(sidecar);
    if (!formatting)
        return true;
    // Older than the new file by more than the grace, and older than the file
    // that keeps the name until the rename by no more than it: that file
    // keeps its formatting meanwhile.
    qint64 dated = *formatting;
    if (const std::optional<qint64> current = modifiedNs(sheetPath))
        dated = std::min(dated, *current - kSidecarGraceNs);
    dated = std::min(dated, replacementModifiedNs - kSidecarGraceNs - 1);
    if (dated == *formatting)
        return true;
    const timespec times[2] = {{0, UTIME_OMIT}, {time_t(dated / 1'000'000'000), long(dated % 1'000'000'000)}};
    return ::utimensat(AT_FDCWD, platform::Paths::encodeName(sidecar).constData(), times, AT_SYMLINK_NOFOLLOW)
        == 0;
}

QString Spreadsheet::earlierVersionName(const QString& sidecarPath)
{
    QString name = sidecarPath + QStringLiteral(".earlier");
    for (int n = 2; platform::FileManager::fileExists(name); ++n)
        name = sidecarPath + QStringLiteral(".earlier-%1").arg(n);
    return name;
}

QString Spreadsheet::metadataPath() const
{
    return companionPath(filePath(), QStringLiteral(".%@.metadata"), true);
}

bool Spreadsheet::open(platform::Error* error)
{
    // A save of the pair cut short is finished or taken back first, as the
    // folder's sweep would.
    platform::HiddenTemporary::settleReplacementOf(filePath());
    if (!Document::open(error))
        return false;
    setAsideSidecarOfEarlierVersion();
    const bool sidecarFound = platform::FileManager::fileExists(metadataPath());
    if (m_metadata->open())
        return true;
    // No sidecar yet: the sheet has only the formatting its file gives it,
    // which is what a sidecar written now would hold. The first save writes
    // one (on a large sheet it runs to hundreds of megabytes).
    if (!sidecarFound)
        return true;
    // One that cannot be read: write one for the sheet as it is, keeping what
    // could be read of the damaged one. One that cannot be written (a
    // read-only place, a full disk, a name too long for its dot and suffix)
    // never stops the viewing.
    platform::Error sidecarError;
    if (!m_metadata->save(QUrl::fromLocalFile(metadataPath()), SaveOperation::ForCreating, &sidecarError))
        qCWarning(lcDocument).noquote() << "the sheet opens without its sidecar:" << sidecarError.description;
    return true;
}

void Spreadsheet::setAsideSidecarOfEarlierVersion()
{
    const QString sidecar = metadataPath();
    QFile mark(saveMarkPath(sidecar));
    if (mark.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> before = mark.readAll().split('\n');
        mark.close();
        const bool sheetChanged = before.value(0) != fileStamp(filePath());
        const bool sidecarChanged = before.value(1) != fileStamp(sidecar);
        if (sheetChanged && !sidecarChanged && platform::FileManager::fileExists(sidecar)) {
            const QString aside = earlierVersionName(sidecar);
            if (platform::FileManager::moveItem(sidecar, aside))
                m_earlierSidecarPath = aside;
        }
        mark.remove();
        if (!m_earlierSidecarPath.isEmpty())
            return;
    }
    if (writtenOverAfterItsSidecar(filePath(), sidecar)) {
        const QString aside = earlierVersionName(sidecar);
        if (platform::FileManager::moveItem(sidecar, aside)) {
            m_earlierSidecarPath = aside;
            m_sheetWrittenOver = true;
        }
    }
}

QString Spreadsheet::takeOpenNotice()
{
    const bool writtenOver = std::exchange(m_sheetWrittenOver, false);
    if (const QString earlier = std::exchange(m_earlierSidecarPath, QString()); !earlier.isEmpty())
        return (writtenOver
                ? QStringLiteral("“%1” was written over by another program after its formatting "
                                 "was saved: the formatting was not applied. It was kept as “%2”.")
                : QStringLiteral("The last save of “%1” was cut short before its formatting was "
                                 "saved: the formatting was not applied. It was kept as “%2”."))
            .arg(localizedName(), QFileInfo(earlier).fileName());
    const QString aside = m_metadata->takeSetAsidePath();
    if (aside.isEmpty())
        return QString();
    return QStringLiteral("The formatting of “%1” was damaged and could be read only in part. "
                          "The damaged file was kept as “%2”.")
        .arg(localizedName(), QFileInfo(aside).fileName());
}

// The sidecar of a save, written on the shared pool while the saving thread
// makes the sheet's contents (both only read the sheet). The saving thread
// writes it itself when no pool thread has taken it up by the time it needs
// it, so that a busy pool cannot hold the save up.
class Spreadsheet::SidecarWrite
{
public:
    explicit SidecarWrite(std::function<bool(platform::Error*)> work)
        : m_work(std::move(work))
    {
    }

    // Runs the work unless a thread took it up already.
    void run()
    {
        if (m_claimed.exchange(true))
            return;
        platform::Error error;
        bool ok = false;
        std::exception_ptr thrown;
        try {
            ok = m_work(&error);
        } catch (...) {
            thrown = std::current_exception();
        }
        std::lock_guard lock(m_mutex);
        m_ok = ok;
        m_error = std::move(error);
        m_thrown = thrown;
        m_done = true;
        m_finished.notify_all();
    }

    // Its result, once written (here, when no thread took it up); rethrows
    // what the work threw.
    bool wait(platform::Error* error)
    {
        run();
        std::unique_lock lock(m_mutex);
        m_finished.wait(lock, [this] { return m_done; });
        if (m_thrown)
            std::rethrow_exception(std::exchange(m_thrown, nullptr));
        if (!m_ok && error)
            *error = m_error;
        return m_ok;
    }

private:
    const std::function<bool(platform::Error*)> m_work;
    std::atomic<bool> m_claimed {false};
    std::mutex m_mutex;
    std::condition_variable m_finished;
    bool m_done = false; // the rest guarded by m_mutex
    bool m_ok = false;
    platform::Error m_error;
    std::exception_ptr m_thrown;
};

bool Spreadsheet::writeContents(const QByteArray& contents, const QUrl& url, platform::Error* error)
{
    if (!m_savingInPieces) {
        if (m_sidecarWrite && !m_sidecarWrite->wait(error))
            return false;
        return Document::writeContents(contents, url, error);
    }
    // The pieces one after another, as the document writes its contents,
    // while the sidecar is being written; the file replaces the sheet's own
    // only once the sidecar is whole.
    const std::vector<QByteArray> pieces = std::exchange(m_savedPieces, {});
    const QString path = url.toLocalFile();
    platform::ReplacingFile file(path);
    bool written = file.open();
    QString reason = written ? QString() : file.errorString();
    for (auto piece = pieces.begin(); written && piece != pieces.end(); ++piece)
        written = platform::writeWhole(file.device(), *piece, &reason);
    // On the disk while the sidecar may still be syncing on its own thread.
    if (written && !file.finishWriting()) {
        written = false;
        reason = file.errorString();
    }
    // A sidecar that failed fails the save with its own reason, as it did
    // before the sheet's file was begun.
    if (m_sidecarWrite && !m_sidecarWrite->wait(error)) {
        file.cancel();
        return false;
    }
    if (!written && reason.isEmpty())
        reason = file.errorString();
    if (!written)
        return finishSave(file, path, reason, error);
    // The sheet's file and its sidecar take their names as one pair.
    platform::Error commitError;
    if (!m_metadata->commitHeldSaveTogether(file, &commitError))
        return platform::fail(error, WriteFailed,
            QStringLiteral("The file “%1” couldn’t be saved: %2").arg(path, commitError.description));
    return true;
}

bool Spreadsheet::save(const QUrl& url, SaveOperation operation, platform::Error* error)
{
    // The contents are handed from contentsForType() to writeContents() in
    // pieces (a large sheet's file is tens of megabytes: joining them would
    // take as much memory again, and fresh memory costs more than copying).
    struct Pieces
    {
        Spreadsheet& sheet;
        ~Pieces()
        {
            sheet.m_savingInPieces = false;
            sheet.m_savedPieces.clear();
        }
    } pieces {*this};
    m_savingInPieces = true;
    // Both names are checked before either file is written: a sidecar that
    // cannot be named would fail the save after the sheet's file was
    // replaced, and without it the formatting would be lost.
    const QString target = url.toLocalFile();
    QString tooLong;
    if (!platform::ReplacingFile::nameFits(target, &tooLong))
        return platform::fail(error, WriteFailed,
            QStringLiteral("The file “%1” couldn’t be saved: %2 Save it under a shorter name.")
                .arg(target, tooLong));
    if (!platform::ReplacingFile::nameFits(metadataCompanionPath(target), &tooLong)) {
        // Without formatting of its own the sheet opens the same with no
        // sidecar: only one that holds some would be lost.
        if (!SpreadsheetMetadata::holdsOnlyDefaults(*this))
            return platform::fail(error, WriteFailed,
                QStringLiteral(
                    "The file “%1” couldn’t be saved with its formatting: %2 Save it under a shorter name.")
                    .arg(target, tooLong));
        if (!Document::save(url, operation, error))
            return false;
        // Nothing of the sidecar's is unsaved: the sheet opens the same.
        m_metadata->updateChangeCount(ChangeKind::Cleared);
        return true;
    }
    if (operation == SaveOperation::ForCreatingNew) {
        // Both files are new: nothing of the user's is replaced.
        if (!Document::save(url, operation, error))
            return false;
        return m_metadata->save(QUrl::fromLocalFile(metadataPath()), operation, error);
    }
    // A save refused for another program's change to the sheet's file is
    // refused before its sidecar is written.
    if (operation == SaveOperation::ForOverwriting && url == fileURL() && fileChangedByAnotherProgram())
        return Document::save(url, operation, error);
    // Neither file is replaced until both are whole and on the disk: the
    // sidecar waits under a hidden name while the sheet's file is written,
    // so a full disk leaves the old pair as it was, and then both take their
    // names as one replacement that a kill cannot split (writeContents()).
    // After a save under a new name the sidecar follows the sheet there.
    // The sidecar is written while the sheet's contents are made and
    // written to a file of its own.
    const QUrl sidecarUrl = QUrl::fromLocalFile(metadataCompanionPath(target));
    const std::shared_ptr<SidecarWrite> sidecar = std::make_shared<SidecarWrite>(
        [metadata = m_metadata, sidecarUrl, operation, target](platform::Error* sidecarError) {
            if (metadata->saveHeld(sidecarUrl, operation, sidecarError))
                return true;
            // Told by the sheet's name, which the user knows.
            if (sidecarError)
                sidecarError->description
                    = QStringLiteral("The file “%1” couldn’t be saved with its formatting. %2")
                          .arg(target, sidecarError->description);
            return false;
        });
    m_sidecarWrite = sidecar;
    platform::DispatchQueue::global().async([sidecar] { sidecar->run(); });
    // Whatever way the save ends, the sidecar is not left being written.
    struct Finish
    {
        Spreadsheet& sheet;
        ~Finish()
        {
            if (const std::shared_ptr<SidecarWrite> sidecar = std::exchange(sheet.m_sidecarWrite, nullptr)) {
                try {
                    sidecar->wait(nullptr);
                } catch (...) {
                }
            }
        }
    } finish {*this};
    if (!Document::save(url, operation, error)) {
        // The sidecar failed (its error is the save's), or the sheet's
        // contents or file did; a sidecar written is not put in place.
        sidecar->wait(nullptr);
        m_metadata->discardHeldSave();
        return false;
    }
    const bool saved = sidecar->wait(error) && m_metadata->commitHeldSave(error);
    if (saved) {
        // Newer than the sheet's file (see writtenOverAfterItsSidecar()).
        ::utimensat(
            AT_FDCWD, platform::Paths::encodeName(metadataCompanionPath(target)).constData(), nullptr, 0);
    }
    return saved;
}

bool Spreadsheet::revert(const QUrl& url, platform::Error* error)
{
    if (!Document::revert(url, error))
        return false;
    // Without a sidecar the formatting goes back to the file's own: the
    // cells were read anew, and the columns take their default widths.
    if (!platform::FileManager::fileExists(metadataPath())) {
        const int columns = std::min(grid::maxColumns, columnCount());
        setColumnDefinitions(QList<ColumnDefinition>(columns, ColumnDefinition(grid::defaultColumnWidth)));
        return true;
    }
    return m_metadata->revert(QUrl::fromLocalFile(metadataPath()), error);
}

bool Spreadsheet::close(platform::Error* error)
{
    // A save writes both files or neither, so a close that wrote the sheet
    // wrote its sidecar too; one that wrote nothing does not fail for a
    // sidecar the open could not write.
    if (!Document::close(error))
        return false;
    return m_metadata->close(error);
}

void Spreadsheet::closeWithCompletionHandler(CompletionHandler handler)
{
    closeOnDocumentQueue(std::move(handler));
}

void Spreadsheet::reopenAfterFailedClose()
{
    Document::reopenAfterFailedClose();
    m_metadata->reopenAfterFailedClose();
}

QSizeF Spreadsheet::size() const
{
    std::lock_guard lock(m_mutex);
    double width = 0;
    for (const ColumnDefinition& column : m_columnDefinitions)
        width += column.width();
    double height = 0;
    for (const RowDefinition& row : m_rowDefinitions)
        height += row.height();
    return QSizeF(width, height);
}

Cell* Spreadsheet::cellLocked(int row, int column)
{
    CellSlot& slot = m_rowCells[size_t(row)][size_t(column)];
    if (!slot)
        slot = std::make_unique<Cell>();
    return slot.get();
}

Cell* Spreadsheet::cellAtRow(int row, int column)
{
    if (row < 0 || column < 0)
        return nullptr;
    std::lock_guard lock(m_mutex);
    const int step = grid::resizeStep;
    auto grow = [&] {
        resizeLocked(int(std::min<long long>(INT_MAX, column + static_cast<long long>(step) + 1)),
            int(std::min<long long>(INT_MAX, row + static_cast<long long>(step) + 1)));
    };
    if (size_t(row) >= m_rowCells.size())
        grow();
    if (size_t(row) >= m_rowCells.size())
        return nullptr;
    if (size_t(column) >= m_rowCells[size_t(row)].size())
        grow();
    // Growth stops at maxColumns; such a column exists only where a long CSV line made it.
    if (size_t(column) >= m_rowCells[size_t(row)].size())
        return nullptr;
    return cellLocked(row, column);
}

Cell* Spreadsheet::cellAtReference(const QString& reference)
{
    const Pair pair = Pair::pairFromReference(reference);
    return cellAtRow(pair.y(), pair.x());
}

Cell* Spreadsheet::cellWithinSheet(int row, int column)
{
    if (row < 0 || column < 0)
        return nullptr;
    std::lock_guard lock(m_mutex);
    if (size_t(row) >= m_rowCells.size() || size_t(column) >= m_rowCells[size_t(row)].size())
        return nullptr;
    return cellLocked(row, column);
}

Cell* Spreadsheet::existingCell(int row, int column)
{
    if (row < 0 || column < 0)
        return nullptr;
    std::lock_guard lock(m_mutex);
    if (size_t(row) >= m_rowCells.size() || size_t(column) >= m_rowCells[size_t(row)].size())
        return nullptr;
    return m_rowCells[size_t(row)][size_t(column)].get();
}

void Spreadsheet::resizeWithX(int columns, int rows)
{
    std::lock_guard lock(m_mutex);
    resizeLocked(columns, rows);
}

void Spreadsheet::resizeLocked(int columns, int rows)
{
    if (grid::maxColumns > 0 && columns > grid::maxColumns)
        columns = grid::maxColumns;
    if (grid::maxRows > 0 && rows > grid::maxRows)
        rows = grid::maxRows;
    columns = std::max(columns, 0);
    rows = std::max(rows, 0);
    for (auto& row : m_rowCells) {
        if (row.size() < size_t(columns))
            row.resize(size_t(columns)); // empty cells are made when first asked for
    }
    if (m_rowCells.size() < size_t(rows)) {
        // Scrolling grows the sheet a screen at a time: room is made ahead,
        // so each step does not move every row.
        if (m_rowCells.capacity() < size_t(rows))
            m_rowCells.reserve(std::max(size_t(rows), m_rowCells.capacity() + m_rowCells.capacity() / 2));
        while (m_rowCells.size() < size_t(rows))
            m_rowCells.emplace_back(size_t(columns));
    }
    bool columnsAdded = false;
    while (m_columnDefinitions.size() < size_t(columns)) {
        m_columnDefinitions.emplace_back(grid::defaultColumnWidth);
        columnsAdded = true;
    }
    while (m_rowDefinitions.size() < size_t(rows))
        m_rowDefinitions.emplace_back(grid::defaultRowHeight);
    if (columnsAdded)
        updateAbsoluteXLocked();
}

void Spreadsheet::reserveRows(int rows)
{
    if (rows <= 0)
        return;
    const size_t wanted = size_t(rows);
    std::optional<size_t> cells;
    std::optional<size_t> definitions;
    {
        std::lock_guard lock(m_mutex);
        if (m_rowCells.capacity() < wanted)
            cells = m_rowCells.size();
        if (m_rowDefinitions.capacity() < wanted)
            definitions = m_rowDefinitions.size();
    }
    if (!cells && !definitions)
        return;
    auto cellRoom
        = cells ? roomFor<std::vector<CellSlot>>(*cells, wanted) : std::vector<std::vector<CellSlot>>();
    auto definitionRoom
        = definitions ? roomFor<RowDefinition>(*definitions, wanted) : std::vector<RowDefinition>();
    {
        // The sheet may have changed meanwhile: rows that the room cannot
        // hold without growing stay where they are.
        std::lock_guard lock(m_mutex);
        if (m_rowCells.capacity() < wanted)
            moveInto(m_rowCells, cellRoom);
        if (m_rowDefinitions.capacity() < wanted)
            moveInto(m_rowDefinitions, definitionRoom);
    }
    // The old storage, whose rows are empty now, is freed outside the lock.
}

int Spreadsheet::rowCapacity() const
{
    std::lock_guard lock(m_mutex);
    return int(std::min<size_t>({m_rowCells.capacity(), m_rowDefinitions.capacity(), size_t(INT_MAX)}));
}

void Spreadsheet::refresh()
{
    dropDependents();
    markEveryFormula();
}

void Spreadsheet::dropDependents()
{
    std::unique_ptr<FormulaDependents> dropped;
    std::lock_guard lock(m_dependentsMutex);
    dropped = std::move(m_dependents);
}

// The index made ahead on the global queue. A task not started yet when the
// sheet goes away or is read again is told not to start: it may wait behind
// work that waits for the thread settling it.
struct Spreadsheet::DependentsAhead
{
    enum class Phase { Waiting, Running, Done, Cancelled };
    std::mutex mutex;
    std::condition_variable finished;
    Phase phase = Phase::Waiting;
};

void Spreadsheet::makeDependentsAhead()
{
    settleDependentsAhead();
    auto ahead = std::make_shared<DependentsAhead>();
    m_dependentsAhead = ahead;
    using Phase = DependentsAhead::Phase;
    platform::DispatchQueue::global().async([this, ahead] {
        {
            std::lock_guard lock(ahead->mutex);
            if (ahead->phase == Phase::Cancelled)
                return;
            ahead->phase = Phase::Running;
        }
        try {
            std::lock_guard lock(m_dependentsMutex);
            if (!m_dependents)
                makeDependentsLocked();
        } catch (const std::bad_alloc&) {
            // None is made: the first change tries again.
        }
        std::lock_guard lock(ahead->mutex);
        ahead->phase = Phase::Done;
        ahead->finished.notify_all();
    });
}

void Spreadsheet::settleDependentsAhead()
{
    if (!m_dependentsAhead)
        return;
    using Phase = DependentsAhead::Phase;
    std::unique_lock lock(m_dependentsAhead->mutex);
    if (m_dependentsAhead->phase == Phase::Waiting)
        m_dependentsAhead->phase = Phase::Cancelled;
    else
        m_dependentsAhead->finished.wait(lock, [&] { return m_dependentsAhead->phase != Phase::Running; });
    lock.unlock();
    m_dependentsAhead.reset();
}

void Spreadsheet::makeDependentsLocked()
{
    // The formulas are read outside the sheet's lock, on several threads.
    const CellLifetime::Guard guard;
    std::vector<FormulaDependents::Formula> formulas;
    int rows = 0;
    {
        std::lock_guard lock(m_mutex);
        formulas = FormulaDependents::formulasOf(m_rowCells);
        rows = int(m_rowCells.size());
    }
    auto made = std::make_unique<FormulaDependents>();
    if (made->build(std::move(formulas), rows))
        m_dependents = std::move(made);
}

void Spreadsheet::cellChanged(int row, int column)
{
    Cell::cellsChanged();
    std::lock_guard dependentsLock(m_dependentsMutex);
    Cell* cell = existingCell(row, column);
    // A formula stored has inputs the index does not know yet.
    if (m_dependents && cell && cell->isFormula() && !m_dependents->addEdited(row, column, cell))
        m_dependents.reset();
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!m_dependents)
            makeDependentsLocked();
        if (!m_dependents)
            break;
        if (m_dependents->markReadersOf(row, column))
            return;
        // The sheet grew past the rows indexed.
        m_dependents.reset();
    }
    markEveryFormula();
}

void Spreadsheet::markEveryFormula()
{
    Cell::cellsChanged();
    std::lock_guard lock(m_mutex);
    for (const auto& row : m_rowCells) {
        for (const auto& cell : row) {
            if (cell && cell->isFormula())
                cell->setNeedsUpdate();
        }
    }
}

int Spreadsheet::rowCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_rowCells.size());
}

int Spreadsheet::cellCount(int row) const
{
    std::lock_guard lock(m_mutex);
    if (row < 0 || size_t(row) >= m_rowCells.size())
        return 0;
    return int(m_rowCells[size_t(row)].size());
}

int Spreadsheet::columnCount() const
{
    std::lock_guard lock(m_mutex);
    size_t count = 0;
    for (const auto& row : m_rowCells)
        count = std::max(count, row.size());
    return int(std::min<size_t>(count, INT_MAX));
}

bool Spreadsheet::holdsValueInColumns(int from, int to) const
{
    std::lock_guard lock(m_mutex);
    if (to < from || to < 0)
        return false;
    for (const auto& row : m_rowCells) {
        for (size_t c = size_t(std::max(from, 0)); c < row.size() && c <= size_t(to); ++c)
            if (row[c] && !row[c]->isEmpty())
                return true;
    }
    return false;
}

Pair Spreadsheet::contentBox() const
{
    std::lock_guard lock(m_mutex);
    return contentBoxLocked();
}

Pair Spreadsheet::contentBoxLocked() const
{
    // Every column of every row counts, so nothing read is lost on saving.
    int lastColumn = 0;
    int lastRow = 0;
    for (size_t r = 0; r < m_rowCells.size(); ++r) {
        const auto& row = m_rowCells[r];
        for (size_t c = row.size(); c-- > 0;) {
            if (row[c] && !row[c]->isEmpty()) {
                lastRow = int(r);
                lastColumn = std::max(lastColumn, int(c));
                break;
            }
        }
    }
    return Pair(lastColumn, lastRow);
}

int Spreadsheet::columnDefinitionCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_columnDefinitions.size());
}

QList<ColumnDefinition> Spreadsheet::columnDefinitions() const
{
    std::lock_guard lock(m_mutex);
    return QList<ColumnDefinition>(m_columnDefinitions.begin(), m_columnDefinitions.end());
}

ColumnDefinition Spreadsheet::columnDefinition(int column) const
{
    std::lock_guard lock(m_mutex);
    if (column >= 0 && size_t(column) < m_columnDefinitions.size())
        return m_columnDefinitions[size_t(column)];
    ColumnDefinition definition(grid::defaultColumnWidth);
    int x = 0;
    if (!m_columnDefinitions.empty())
        x = m_columnDefinitions.back().absoluteX() + m_columnDefinitions.back().width();
    const long long beyond = std::max(0LL, column - static_cast<long long>(m_columnDefinitions.size()));
    definition.setAbsoluteX(int(std::min<long long>(INT_MAX, x + beyond * definition.width())));
    return definition;
}

void Spreadsheet::setColumnWidth(int column, int width)
{
    std::lock_guard lock(m_mutex);
    if (column < 0 || size_t(column) >= m_columnDefinitions.size())
        return;
    m_columnDefinitions[size_t(column)].setWidth(width);
    updateAbsoluteXLocked();
}

void Spreadsheet::setColumnDefinitions(const QList<ColumnDefinition>& definitions)
{
    std::lock_guard lock(m_mutex);
    m_columnDefinitions.assign(definitions.begin(), definitions.end());
    updateAbsoluteXLocked();
}

void Spreadsheet::updateAbsoluteX()
{
    std::lock_guard lock(m_mutex);
    updateAbsoluteXLocked();
}

void Spreadsheet::updateAbsoluteXLocked()
{
    const auto limit = size_t(std::max(0, grid::maxColumns));
    long long x = 0;
    for (size_t c = 0; c < m_columnDefinitions.size() && c < limit; ++c) {
        m_columnDefinitions[c].setAbsoluteX(int(std::min<long long>(x, INT_MAX)));
        x += m_columnDefinitions[c].width();
    }
}

int Spreadsheet::rowDefinitionCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_rowDefinitions.size());
}

int Spreadsheet::columnAtCoordinateX(double x) const
{
    std::lock_guard lock(m_mutex);
    double right = 0;
    for (size_t c = 0; c < m_columnDefinitions.size(); ++c) {
        right += m_columnDefinitions[c].width();
        if (right >= x)
            return int(c);
    }
    return int(m_columnDefinitions.size());
}

int Spreadsheet::rowAtCoordinateY(double y) const
{
    const int height = grid::defaultRowHeight;
    if (height <= 0)
        return 0;
    return int(std::clamp(std::trunc(y / height), double(INT_MIN), double(INT_MAX)));
}

bool Spreadsheet::loadFromContents(const QByteArray& contents, const QString&, platform::Error* error)
{
    try {
        const bool read = readCsv(contents, error);
        Cell::cellsChanged(); // cells made without storing a value
        return read;
    } catch (const std::bad_alloc&) {
        return platform::fail(error, platform::PlatformDocument::ReadFailed,
            QStringLiteral("The file “%1” couldn’t be opened: there is not enough memory.").arg(filePath()));
    }
}

bool Spreadsheet::readCsv(const QByteArray& contents, platform::Error* error)
{
    // Pieces of the text, each from a line's start, are read into cells on
    // several threads. A piece that the row before it runs into (a quoted
    // line break) is read again from where that row ends.
    constexpr size_t SmallestPiece = 256 << 10;
    const CsvReader whole(contents);
    // The width every row gets at least, as resizing gives it after the read.
    size_t defaultWidth = size_t(std::max(0, grid::defaultColumns));
    if (grid::maxColumns > 0)
        defaultWidth = std::min(defaultWidth, size_t(grid::maxColumns));
    std::vector<size_t> bounds {0};
    const size_t pieceCount = ParallelPieces::countFor(whole.size(), SmallestPiece);
    for (size_t k = 1; k < pieceCount; ++k)
        bounds.push_back(whole.lineStartAfter(std::max(bounds.back(), whole.size() / pieceCount * k)));
    bounds.push_back(whole.size());
    std::vector<CsvPiece> pieces(pieceCount);
    platform::DispatchQueue::concurrentPerform(
        pieceCount, [&](size_t k) { pieces[k] = readPiece(whole, bounds[k], bounds[k + 1], defaultWidth); });

    Rows rows;
    size_t width = size_t(std::max(0, grid::defaultColumns));
    size_t widest = 0, narrowest = SIZE_MAX, rowsWithFields = 0;
    CsvForm form = whole.form();
    size_t rowsFound = 0;
    for (const CsvPiece& piece : pieces)
        rowsFound += piece.rows.size();
    rows.reserve(rowsFound);
    for (size_t k = 0; k < pieceCount; ++k) {
        if (k > 0 && pieces[k].firstRowStart != pieces[k - 1].end)
            pieces[k] = readPiece(whole, pieces[k - 1].end, bounds[k + 1], defaultWidth);
        if (pieces[k].beyond != CsvReader::Bound::None) {
            // Nothing is replaced: the sheet on screen stays as it was.
            return platform::fail(error, platform::PlatformDocument::ReadFailed,
                QStringLiteral("The file “%1” couldn’t be opened: %2.")
                    .arg(filePath(), CsvReader::describe(pieces[k].beyond)));
        }
        std::move(pieces[k].rows.begin(), pieces[k].rows.end(), std::back_inserter(rows));
        width = std::max(width, pieces[k].width);
        widest = std::max(widest, pieces[k].widest);
        narrowest = std::min(narrowest, pieces[k].narrowest);
        rowsWithFields += pieces[k].rowsWithFields;
        form.blankLines = form.blankLines || pieces[k].blankLines;
    }
    if (!form.trailingSeparator)
        form.sameWidth = rowsWithFields > 1 && narrowest == widest ? widest : 0;
    const int rowsRead = int(std::min<size_t>(rows.size(), INT_MAX));
    auto previous = std::make_shared<Rows>();
    {
        std::lock_guard lock(m_mutex);
        *previous = std::exchange(m_rowCells, std::move(rows));
        m_csvForm = form;
        resizeLocked(int(std::min<size_t>(width, INT_MAX)), std::max(grid::defaultRows, rowsRead));
    }
    dropDependents();
    // A small sheet's index is made at its first change in less time than a
    // task takes to start.
    if (contents.size() >= qsizetype(SmallestPiece))
        makeDependentsAhead();
    // A revert runs on the document queue while the grid may be drawing cells
    // it took from the sheet: the old cells are retired on the main thread,
    // after whatever it is doing now, and freed once no guard holds them.
    if (platform::isMainThread())
        CellLifetime::retire(std::move(*previous));
    else // from the document queue, and the sheet is no QObject to guard
        platform::dispatchAsyncMain([previous] { CellLifetime::retire(std::move(*previous)); });
    return true;
}

namespace {

// A copy of the form that shares no bytes with the sheet's own, taken under
// the sheet's lock: the copy may then be dropped on any thread while the
// sheet's form is replaced (Qt's shared counts are atomic, but a race
// detector cannot see into Qt's library and would take that for a race).
CsvForm unsharedCopy(const CsvForm& form)
{
    CsvForm copy = form;
    copy.lineEnding.detach();
    copy.encoding.charset.detach();
    return copy;
}

} // namespace

std::vector<QByteArray> Spreadsheet::csvPieces(CsvForm& form) const
{
    // The cells of each row up to its last value are taken under the lock;
    // their values are read and written outside it, on several threads, so
    // that a long save holds up neither the grid nor the editing. Each row
    // is written to its own width, or to the sheet's in a file whose rows
    // all had one: reading it back gives the same values.
    constexpr size_t SmallestPiece = 64 << 10; // cells
    const CellLifetime::Guard guard;
    std::vector<std::uint32_t> cells; // handles, half the room of pointers
    std::vector<size_t> rowStarts {0}; // into cells, one past the last row too
    {
        std::lock_guard lock(m_mutex);
        form = unsharedCopy(m_csvForm);
        const size_t rowCount = size_t(contentBoxLocked().y()) + 1;
        size_t total = 0;
        std::vector<size_t> widths(rowCount);
        for (size_t r = 0; r < rowCount && r < m_rowCells.size(); ++r) {
            const auto& row = m_rowCells[r];
            size_t width = row.size();
            while (width > 0 && (!row[width - 1] || row[width - 1]->isEmpty()))
                --width;
            widths[r] = width;
            total += width;
        }
        // A tab alone on its line reads as a blank line, a semicolon alone as
        // a value in a file of commas: a file of either without any value is
        // written as the blank lines it reads back as.
        if (total == 0 && form.trailingSeparator && form.separator != ',')
            form.blankLines = true;
        // A file of tabs or semicolons is read as one only when its rows
        // have the same fields: rows of values are written to the widest.
        if (form.sameWidth || (!form.trailingSeparator && form.separator != ',')) {
            const size_t widest = std::max(form.sameWidth, *std::max_element(widths.begin(), widths.end()));
            for (size_t& width : widths)
                width = width > 0 || !form.blankLines ? widest : 0;
            total = widest * rowCount;
        }
        // Rows of one field hold no separator, and such a file reads back as
        // commas: it is written as one, so that a comma or semicolon inside a
        // value is quoted rather than read as a separator.
        if (!form.trailingSeparator && *std::max_element(widths.begin(), widths.end()) <= 1)
            form.separator = ',';
        cells.reserve(total);
        platform::MemoryPolicy::adviseLargePages(cells.data(), total * sizeof(std::uint32_t));
        rowStarts.reserve(rowCount + 1);
        for (size_t r = 0; r < rowCount; ++r) {
            if (r < m_rowCells.size()) {
                const auto& row = m_rowCells[r];
                for (size_t c = 0; c < widths[r]; ++c)
                    cells.push_back(c < row.size() ? row[c].handle() : 0);
            } else
                cells.resize(cells.size() + widths[r]);
            rowStarts.push_back(cells.size());
        }
    }
    const size_t rowCount = rowStarts.size() - 1;
    const size_t pieceCount = std::min(rowCount, ParallelPieces::countFor(cells.size(), SmallestPiece));
    std::vector<QByteArray> pieces(pieceCount);
    platform::DispatchQueue::concurrentPerform(pieceCount, [&](size_t k) {
        const size_t first = rowCount * k / pieceCount;
        const size_t end = rowCount * (k + 1) / pieceCount;
        CsvWriter writer(form);
        // Room for short values, as most are; memory not written is not
        // taken.
        writer.reserve((rowStarts[end] - rowStarts[first]) * 16 + (end - first) * 4);
        std::string value;
        for (size_t r = first; r < end; ++r) {
            // A row without values: a blank line where the file had them.
            if (rowStarts[r] == rowStarts[r + 1] && !(form.trailingSeparator && form.blankLines))
                writer.appendField(std::string_view());
            for (size_t i = rowStarts[r]; i < rowStarts[r + 1]; ++i) {
                if (const Cell* cell = CellSlot::cellOf(cells[i])) {
                    cell->valueInto(value);
                    writer.appendField(value);
                } else {
                    writer.appendField(std::string_view());
                }
            }
            writer.endRow();
        }
        pieces[k] = writer.takeContents();
    });
    return pieces;
}

namespace {

// The pieces in one buffer, copied on several threads.
QByteArray joined(std::vector<QByteArray> pieces)
{
    if (pieces.size() == 1)
        return std::move(pieces.front());
    std::vector<qsizetype> offsets {0};
    for (const QByteArray& piece : pieces)
        offsets.push_back(offsets.back() + piece.size());
    QByteArray contents(offsets.back(), Qt::Uninitialized);
    char* out = contents.data();
    platform::MemoryPolicy::adviseLargePages(out, size_t(contents.size()));
    platform::DispatchQueue::concurrentPerform(
        pieces.size(), [&](size_t k) { std::copy(pieces[k].begin(), pieces[k].end(), out + offsets[k]); });
    return contents;
}

// The bytes of the CSV file for its text in UTF-8, in pieces: the text's own
// pieces when the file is UTF-8 (with its mark, when it had one), else the
// text written whole in the file's own encoding.
std::vector<QByteArray> encodedPieces(std::vector<QByteArray> pieces, const CsvForm& form)
{
    namespace Codec = platform::PlainTextCodec;
    const bool utf8 = form.encoding.encoding == Codec::Encoding::Utf8;
    const bool zeros = std::any_of(
        pieces.begin(), pieces.end(), [](const QByteArray& piece) { return piece.contains('\0'); });
    if (utf8 && !zeros) {
        if (form.encoding.byteOrderMark)
            pieces.insert(pieces.begin(), QByteArrayLiteral("\xEF\xBB\xBF"));
        return pieces;
    }
    QByteArray contents = joined(std::move(pieces));
    pieces.clear();
    QByteArray encoded = utf8 ? (form.encoding.byteOrderMark ? "\xEF\xBB\xBF" + contents : contents)
                              : Codec::encode(QString::fromUtf8(contents), form.encoding);
    // Bytes that would read back in another form (code page 1252 that begins
    // like a byte-order mark, UTF-8 whose zero bytes look like UTF-16) are
    // written as UTF-8 with a mark, which reads back as written.
    if ((!utf8 || encoded.contains('\0')) && !(Codec::decode(encoded).form == form.encoding))
        encoded = "\xEF\xBB\xBF" + contents;
    pieces.push_back(std::move(encoded));
    return pieces;
}

} // namespace

QByteArray Spreadsheet::csvContents() const
{
    CsvForm form;
    return joined(encodedPieces(csvPieces(form), form));
}

std::optional<QByteArray> Spreadsheet::contentsForType(const QString&, platform::Error* error)
{
    try {
        if (m_savingInPieces) {
            CsvForm form;
            m_savedPieces = encodedPieces(csvPieces(form), form);
            return QByteArray();
        }
        return csvContents();
    } catch (const std::bad_alloc&) {
        platform::fail(error, platform::PlatformDocument::WriteFailed,
            QStringLiteral("The file “%1” couldn’t be saved: there is not enough memory.").arg(filePath()));
        return std::nullopt;
    }
}

CsvForm Spreadsheet::csvForm() const
{
    std::lock_guard lock(m_mutex);
    return unsharedCopy(m_csvForm);
}
