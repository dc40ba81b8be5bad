#include "sharing/WifiPageUpload.h"

#include <atomic>
#include <cerrno>
#include <functional>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>

#include <QPointer>

#include "core/CompanionFiles.h"
#include "core/DocumentKinds.h"
#include "document/Document.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/MainHandBack.h"
#include "foundation/Paths.h"
#include "foundation/ReplacingFile.h"
#include "spreadsheet/Spreadsheet.h"

namespace Paths = platform::Paths;
using platform::ReplacingFile;

namespace {

// What the main thread gathers before handing it to the worker.
constexpr qsizetype kPiece = 256 * 1024;
// Stretches at least this long are handed on in the buffer they came in;
// shorter ones are copied, so that a buffer is not kept for a few bytes.
constexpr qsizetype kShareFrom = 32 * 1024;
// Received and not yet written: past the first the body waits, below the
// second it goes on.
constexpr qint64 kMaxInFlight = 32 * 1024 * 1024;
constexpr qint64 kResumeBelow = 16 * 1024 * 1024;
// The disk is asked to write each such stretch back as soon as it is
// written, and the stretch before it is waited for: the flush before the
// rename then finds little left, and few dirty pages wait at any time.
constexpr qint64 kWriteBackWindow = 8 * 1024 * 1024;

platform::DispatchQueue& fileQueue()
{
    // One worker for all connections, as the FTP server's.
    static platform::DispatchQueue queue(QStringLiteral("wifi page file queue"));
    return queue;
}

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

struct WifiPageUpload::Work
{
    QString root;
    QString folder;

    // The worker's own.
    int part = 0;
    QString name;
    std::unique_ptr<ReplacingFile> file;
    qint64 written = 0;
    qint64 kicked = 0; // written back from here on is asked for
    qint64 waited = 0; // on the disk up to here
    int status = 0;
    bool changed = false;

    // Either thread's.
    std::atomic<int> droppedPart {0};
    std::atomic<qint64> inFlight {0};
    std::atomic<bool> resumeWanted {false};
    std::mutex resumeLock;
    QPointer<QObject> resumeContext;
    std::function<void()> resume;

    void fail(int errorStatus)
    {
        if (status == 0 || errorStatus == 500)
            status = errorStatus;
        file.reset();
    }

    void begin(int newPart, const QString& newName)
    {
        part = newPart;
        name = newName;
        file.reset();
        written = kicked = waited = 0;
        const QString target = Paths::join(folder, name);
        if (!ReplacingFile::nameFits(target)) {
            qCWarning(lcSharing) << "refusing an upload whose name is too long";
            return fail(400);
        }
        auto replacing = std::make_unique<ReplacingFile>(target);
        // A symlink is written through, while what it leads to lies in the
        // shared folder; never a folder.
        const QString through = replacing->targetPath();
        struct stat st = {};
        const bool exists = ::lstat(Paths::encodeName(through).constData(), &st) == 0;
        const auto canonicalFolder = Paths::canonicalPath(Paths::deletingLastComponent(through));
        const auto canonicalRoot = Paths::canonicalPath(root);
        if ((exists && S_ISDIR(st.st_mode)) || !canonicalFolder || !canonicalRoot
            || !Paths::isInside(*canonicalFolder, *canonicalRoot)
            || Document::isCompanionName(Paths::lastComponent(through))) {
            qCWarning(lcSharing)
                << "refusing an upload over a folder or through a link out of the shared folder";
            return fail(400);
        }
        if (!replacing->open()) {
            qCWarning(lcSharing) << "cannot make the upload file in" << folder << replacing->errorString();
            return fail(500);
        }
        file = std::move(replacing);
    }

    void write(int ofPart, const Piece& piece)
    {
        if (ofPart == part && file && droppedPart.load() != part) {
            bool ok = true;
            for (const Stretch& stretch : piece.stretches) {
                ok = file->write(stretch.bytes.constData() + stretch.offset, size_t(stretch.size));
                if (!ok)
                    break;
            }
            if (!ok) {
                qCWarning(lcSharing) << "cannot write the upload:" << file->errorString();
                fail(500);
            } else {
                written += piece.size;
                startWriteBack();
            }
        }
        const qint64 left = inFlight.fetch_sub(piece.held) - piece.held;
        if (left <= kResumeBelow && resumeWanted.exchange(false)) {
            // A hand-back from the middle of the queued pieces, not at the
            // end of a piece of work: runThenOnMain() does not fit.
            std::lock_guard guard(resumeLock);
            platform::dispatchAsyncMain(resumeContext, std::exchange(resume, {}));
        }
    }

    void startWriteBack()
    {
        if (written - kicked < kWriteBackWindow)
            return;
        const int fd = file->device().handle();
        ::sync_file_range(fd, kicked, written - kicked, SYNC_FILE_RANGE_WRITE);
        if (kicked > waited)
            ::sync_file_range(fd, waited, kicked - waited,
                SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE | SYNC_FILE_RANGE_WAIT_AFTER);
        waited = kicked;
        kicked = written;
    }

    void end(int ofPart)
    {
        if (ofPart != part || !file || droppedPart.load() == part)
            return;
        std::unique_ptr<ReplacingFile> finished = std::move(file);
        const QString target = finished->targetPath();
        struct stat made = {};
        if (::fstat(finished->device().handle(), &made) != 0)
            return fail(500);
        // A sheet's formatting is the user's work: the new file does not take
        // it, and the next open sets it aside and says so.
        if (DocumentKinds::companion(Paths::lastComponent(target)) == Companion::Formatting
            && !Spreadsheet::formattingNotForReplacement(
                target, qint64(made.st_mtim.tv_sec) * 1'000'000'000 + made.st_mtim.tv_nsec)) {
            qCWarning(lcSharing) << "cannot set the formatting of" << name
                                 << "aside:" << qt_error_string(errno);
            return fail(500);
        }
        const bool committed = finished->commit();
        struct stat now = {};
        const bool named
            = committed || (::lstat(Paths::encodeName(target).constData(), &now) == 0 && sameFile(now, made));
        if (!committed) {
            qCWarning(lcSharing) << "cannot store the upload" << name << finished->errorString();
            fail(500);
        }
        if (named) {
            // Its picture and plain copy are made anew from the new contents.
            CompanionFiles::removeDerivedAlong(target);
            changed = true;
            qCInfo(lcSharing) << "received" << name;
        }
    }

    void drop(int ofPart)
    {
        if (ofPart == part)
            file.reset();
    }
};

WifiPageUpload::WifiPageUpload(const QString& root, const QString& folder)
    : m_work(std::make_shared<Work>())
{
    m_work->root = root;
    m_work->folder = folder;
}

WifiPageUpload::~WifiPageUpload()
{
    dropFile();
}

void WifiPageUpload::beginFile(const QString& name)
{
    dropFile();
    m_inFile = true;
    fileQueue().async([work = m_work, part = ++m_part, name] { work->begin(part, name); });
}

void WifiPageUpload::append(const char* data, qsizetype size, const QByteArray* holder)
{
    if (!m_inFile || size <= 0)
        return;
    const std::less<const char*> before;
    if (holder && size >= kShareFrom && !before(data, holder->constData())
        && !before(holder->constData() + holder->size(), data + size)) {
        // Kept as it lies: the whole buffer counts as waiting while it does.
        m_piece.stretches.append({*holder, data - holder->constData(), size});
        m_piece.held += std::max(holder->capacity(), size);
    } else {
        if (m_piece.stretches.isEmpty() || !m_piece.stretches.last().own) {
            Stretch gathered;
            gathered.own = true;
            // A file that comes in whole chunks is gathered without
            // regrowing; a small one takes no more than it needs.
            if (size >= kPiece / 8)
                gathered.bytes.reserve(kPiece + size);
            m_piece.stretches.append(std::move(gathered));
        }
        Stretch& gathered = m_piece.stretches.last();
        gathered.bytes.append(data, size);
        gathered.size = gathered.bytes.size();
        m_piece.held += size;
    }
    m_piece.size += size;
    if (m_piece.size >= kPiece)
        sendPiece();
}

void WifiPageUpload::sendPiece()
{
    if (m_piece.stretches.isEmpty())
        return;
    m_work->inFlight += m_piece.held;
    fileQueue().async([work = m_work, part = m_part, piece = std::exchange(m_piece, Piece())] {
        work->write(part, piece);
    });
}

void WifiPageUpload::endFile()
{
    if (!m_inFile)
        return;
    sendPiece();
    m_inFile = false;
    fileQueue().async([work = m_work, part = m_part] { work->end(part); });
}

void WifiPageUpload::dropFile()
{
    if (!std::exchange(m_inFile, false))
        return;
    m_piece = Piece();
    m_work->droppedPart = m_part;
    fileQueue().async([work = m_work, part = m_part] { work->drop(part); });
}

bool WifiPageUpload::mustWait(QObject* context, std::function<void()> resume)
{
    if (m_work->inFlight.load() <= kMaxInFlight)
        return false;
    {
        std::lock_guard guard(m_work->resumeLock);
        m_work->resumeContext = context;
        m_work->resume = std::move(resume);
    }
    m_work->resumeWanted = true;
    // The worker may have written it all meanwhile.
    if (m_work->inFlight.load() <= kResumeBelow && m_work->resumeWanted.exchange(false))
        return false;
    return true;
}

void WifiPageUpload::finish(QObject* context, std::function<void(Outcome)> done)
{
    platform::runThenOnMain(
        fileQueue(), context,
        [work = m_work] {
            return Outcome {work->status, work->changed};
        },
        std::move(done));
}
