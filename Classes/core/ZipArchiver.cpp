#include "ZipArchiver.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QThread>

#include <minizip/zip.h>
#include <zlib.h>

#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/HiddenTemporary.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"

namespace {

enum ErrorCode { CreateFailed = 1, ReadFailed = 2, WriteFailed = 3, OutsideFolder = 4 };
QString errorDomainOf(ErrorCode)
{
    return ZipArchiver::errorDomain();
}
// Files are deflated in pieces of this size, on every core.
constexpr qint64 kPieceSize = 1 << 20;
// The deflate window: each piece is primed with this much of the text before it.
constexpr qint64 kWindowSize = 32 * 1024;
constexpr unsigned long kUtf8NameFlag = 0x800;

// The archive is created exclusively: an existing file or a symlink at the
// path is never overwritten.
voidpf ZCALLBACK openExclusive(voidpf, const void* filename, int mode)
{
    if (!filename || !(mode & ZLIB_FILEFUNC_MODE_CREATE))
        return nullptr;
    const int fd = ::open(
        static_cast<const char*>(filename), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    FILE* file = ::fdopen(fd, "w+b");
    if (!file)
        ::close(fd);
    return file;
}

tm_zip zipTime(time_t seconds)
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    tm_zip time {};
    time.tm_sec = local.time().second();
    time.tm_min = local.time().minute();
    time.tm_hour = local.time().hour();
    time.tm_mday = local.date().day();
    time.tm_mon = local.date().month() - 1;
    time.tm_year = local.date().year();
    return time;
}

// One file to archive, opened once; its pieces are read by the workers.
struct Source
{
    ~Source()
    {
        if (fd >= 0)
            ::close(fd);
    }

    QString path;
    QByteArray entryName;
    bool utf8Name = true;
    time_t modified = 0;
    off_t size = 0;
    int fd = -1;
};

// A piece of a file's deflate stream, made on a worker: each piece is
// deflated on its own, primed with the 32 KiB before it, and ends on a byte
// boundary (a sync flush; the file's last piece finishes the stream), so the
// pieces joined in order are the file's deflate stream.
struct Piece
{
    std::shared_ptr<Source> source;
    off_t offset = 0;
    qint64 length = 0;
    bool first = false;
    bool last = false;

    bool done = false;
    int readError = 0;
    qint64 readBytes = 0; // fewer than `length` when the file shrank
    uLong crc = 0;
    QByteArray deflated;
};

// Reads exactly `length` bytes at `offset` or up to the end of the file.
ssize_t readAt(int fd, char* into, qint64 length, off_t offset)
{
    qint64 total = 0;
    while (total < length) {
        const ssize_t count = ::pread(fd, into + total, size_t(length - total), offset + total);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return -1;
        if (count == 0)
            break;
        total += count;
    }
    return ssize_t(total);
}

void deflatePiece(Piece& piece)
{
    const qint64 primed = piece.first ? 0 : qMin<qint64>(kWindowSize, piece.offset);
    QByteArray input(primed + piece.length, Qt::Uninitialized);
    const ssize_t count = readAt(piece.source->fd, input.data(), input.size(), piece.offset - primed);
    if (count < 0) {
        piece.readError = errno;
        return;
    }
    const qint64 dictionary = qMin<qint64>(primed, count);
    piece.readBytes = count - dictionary;
    const auto* data = reinterpret_cast<const Bytef*>(input.constData());
    piece.crc = crc32(0, data + dictionary, uInt(piece.readBytes));

    z_stream stream {};
    if (deflateInit2(
            &stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY)
        != Z_OK) {
        piece.readError = ENOMEM;
        return;
    }
    if (dictionary > 0)
        deflateSetDictionary(&stream, data, uInt(dictionary));
    // Room for the stream, the flush marker and the final block.
    piece.deflated.resize(qsizetype(deflateBound(&stream, uLong(piece.readBytes))) + 64);
    stream.next_in = const_cast<Bytef*>(data + dictionary);
    stream.avail_in = uInt(piece.readBytes);
    stream.next_out = reinterpret_cast<Bytef*>(piece.deflated.data());
    stream.avail_out = uInt(piece.deflated.size());
    const int result = deflate(&stream, piece.last ? Z_FINISH : Z_SYNC_FLUSH);
    piece.deflated.resize(qsizetype(stream.total_out));
    deflateEnd(&stream);
    if (result != (piece.last ? Z_STREAM_END : Z_OK) || stream.avail_in != 0)
        piece.readError = EIO;
}

constexpr int kWorkerNice = 10;
// How long the archive waits for the pool to take its pieces before deflating
// one itself.
constexpr std::chrono::milliseconds kPoolGrace {20};

// Deflates pieces on the global queue's threads, at most `workers` at once;
// the pieces come out in the order they were put in. At most `capacity`
// pieces are in the pipe at once. No pool thread ever waits here: a task
// deflates while pieces wait and then ends, and the caller deflates a piece
// itself while no task is under way (the pool busy with other work).
class DeflatePipe
{
public:
    explicit DeflatePipe(int workers)
        : m_workers(workers)
        , m_capacity(4 * workers)
        , m_shared(std::make_shared<Shared>())
    {
    }

    // Pieces not yet started are dropped and those under way waited for:
    // nothing of the archive runs on after it. Tasks that start later find
    // nothing to do.
    ~DeflatePipe()
    {
        std::unique_lock lock(m_shared->mutex);
        m_shared->waiting.clear();
        m_shared->changed.wait(lock, [&] { return m_shared->running == 0; });
    }

    bool full() const { return qsizetype(m_inOrder.size()) >= m_capacity; }
    bool empty() const { return m_inOrder.empty(); }

    void put(std::shared_ptr<Piece> piece)
    {
        bool startTask = false;
        {
            std::lock_guard lock(m_shared->mutex);
            m_shared->waiting.push_back(piece);
            if (m_shared->tasks < m_workers) {
                ++m_shared->tasks;
                startTask = true;
            }
        }
        m_inOrder.push_back(std::move(piece));
        if (startTask)
            platform::DispatchQueue::global().async([shared = m_shared] { work(*shared); });
    }

    // The oldest piece, once deflated.
    std::shared_ptr<Piece> take()
    {
        std::shared_ptr<Piece> piece = std::move(m_inOrder.front());
        m_inOrder.pop_front();
        std::unique_lock lock(m_shared->mutex);
        while (!piece->done) {
            if (m_shared->running == 0 && !m_shared->waiting.empty()) {
                // No task under way: the pool gets a moment to start one, as
                // deflating here would take a processor from the window; a
                // pool busy with other work for longer leaves the piece here.
                if (m_shared->changed.wait_for(lock, kPoolGrace,
                        [&] { return piece->done || m_shared->running > 0 || m_shared->waiting.empty(); }))
                    continue;
                std::shared_ptr<Piece> next = std::move(m_shared->waiting.front());
                m_shared->waiting.pop_front();
                lock.unlock();
                deflatePiece(*next);
                lock.lock();
                next->done = true;
                continue;
            }
            m_shared->changed.wait(lock);
        }
        return piece;
    }

private:
    // What the pipe and its tasks share; a task may outlive the pipe.
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable changed; // a piece was deflated, or a task started or ended
        std::deque<std::shared_ptr<Piece>> waiting;
        int tasks = 0; // queued or under way
        int running = 0; // under way
    };

    static void work(Shared& shared)
    {
        // Below the main thread: on a machine with few cores the deflating
        // would otherwise keep the window waiting for a processor. Linux
        // keeps a nice value per thread; the pool thread gets its own back
        // where the system lets it (an unprivileged one stays below the
        // window, as other work on the pool may).
        const id_t thread = static_cast<id_t>(::gettid());
        errno = 0;
        const int nice = ::getpriority(PRIO_PROCESS, thread);
        const bool lowered
            = errno == 0 && nice < kWorkerNice && ::setpriority(PRIO_PROCESS, thread, kWorkerNice) == 0;
        {
            std::unique_lock lock(shared.mutex);
            ++shared.running;
            shared.changed.notify_all();
            while (!shared.waiting.empty()) {
                std::shared_ptr<Piece> piece = std::move(shared.waiting.front());
                shared.waiting.pop_front();
                lock.unlock();
                deflatePiece(*piece);
                lock.lock();
                piece->done = true;
                shared.changed.notify_all();
            }
            --shared.running;
            --shared.tasks;
            shared.changed.notify_all();
        }
        if (lowered)
            ::setpriority(PRIO_PROCESS, thread, nice);
    }

    const int m_workers;
    const qsizetype m_capacity;
    const std::shared_ptr<Shared> m_shared;
    std::deque<std::shared_ptr<Piece>> m_inOrder; // the caller's own
};

class ArchiveWriter
{
public:
    // The archive is written under a hidden name beside `path` and takes
    // its name only when whole: a cut-off archive never has the user's name.
    ArchiveWriter(const QString& path, platform::Error* error)
        : m_path(path)
        , m_temporaryPath(platform::HiddenTemporary::pathBeside(path, QStringLiteral("part")))
        , m_error(error)
    {
    }

    ~ArchiveWriter()
    {
        if (m_zip)
            zipClose(m_zip, nullptr);
        if (m_created && !m_finished)
            ::unlink(platform::Paths::encodeName(m_temporaryPath).constData());
    }

    bool open()
    {
        if (platform::FileManager::fileExists(m_path))
            return fail(CreateFailed,
                QStringLiteral("The archive “%1” couldn’t be created: %2")
                    .arg(m_path, QString::fromLocal8Bit(std::strerror(EEXIST))));
        zlib_filefunc64_def functions;
        fill_fopen64_filefunc(&functions);
        functions.zopen64_file = openExclusive;
        const QByteArray path = platform::Paths::encodeName(m_temporaryPath);
        m_zip = zipOpen2_64(path.constData(), APPEND_STATUS_CREATE, nullptr, &functions);
        if (!m_zip) {
            const int err = errno;
            return fail(CreateFailed,
                QStringLiteral("The archive “%1” couldn’t be created: %2")
                    .arg(m_path, QString::fromLocal8Bit(std::strerror(err))));
        }
        m_created = true;
        return true;
    }

    // Adds the files as entries named by their paths below `base`; files
    // that are not regular files are left out. Deflating runs on the shared
    // pool, on every core but one, which stays free for the main thread;
    // entries are written in the files' order.
    bool addAll(const QStringList& files, qsizetype base)
    {
        DeflatePipe pipe(qMax(1, QThread::idealThreadCount() - 1));
        qsizetype next = 0;
        std::shared_ptr<Source> pending; // the file whose pieces are being put in
        off_t pendingOffset = 0;
        for (;;) {
            while (!pipe.full() && (pending || next < files.size())) {
                if (!pending) {
                    const QString& file = files.at(next++);
                    bool skipped = false;
                    pending = openSource(file, file.mid(base), &skipped);
                    if (skipped)
                        continue;
                    if (!pending)
                        return false;
                    pendingOffset = 0;
                }
                auto piece = std::make_shared<Piece>();
                piece->source = pending;
                piece->offset = pendingOffset;
                piece->length = qMin<qint64>(kPieceSize, pending->size - pendingOffset);
                piece->first = pendingOffset == 0;
                pendingOffset += piece->length;
                piece->last = pendingOffset >= pending->size;
                if (piece->last)
                    pending.reset();
                pipe.put(std::move(piece));
            }
            if (pipe.empty())
                return true;
            if (!write(*pipe.take()))
                return false;
        }
    }

    bool finish()
    {
        const int result = zipClose(m_zip, nullptr);
        m_zip = nullptr;
        if (result != ZIP_OK)
            return fail(WriteFailed, QStringLiteral("The archive “%1” couldn’t be written.").arg(m_path));
        platform::Error moveError;
        if (!platform::FileManager::moveItem(m_temporaryPath, m_path, &moveError))
            return fail(WriteFailed,
                QStringLiteral("The archive “%1” couldn’t be created: %2")
                    .arg(m_path, moveError.description));
        m_finished = true;
        return true;
    }

    bool fail(ErrorCode code, const QString& description)
    {
        qCWarning(lcCore).noquote() << description;
        return platform::fail(m_error, code, description);
    }

private:
    // Null with `skipped` set for what is not archived, null alone on failure.
    std::shared_ptr<Source> openSource(const QString& filePath, const QString& entryName, bool* skipped)
    {
        const QByteArray path = platform::Paths::encodeName(filePath);
        struct stat info
        {
        };
        if (::lstat(path.constData(), &info) != 0) {
            readFailure(filePath, errno);
            return nullptr;
        }
        if (!S_ISREG(info.st_mode)) {
            qCDebug(lcCore) << "not archived (not a regular file):" << filePath;
            *skipped = true;
            return nullptr;
        }
        auto source = std::make_shared<Source>();
        source->fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (source->fd < 0) {
            readFailure(filePath, errno);
            return nullptr;
        }
        source->path = filePath;
        // A name that is not valid UTF-8 is stored as its bytes, unflagged.
        source->entryName = platform::Paths::encodeName(entryName);
        source->utf8Name = !platform::Paths::hasUndecodableBytes(entryName);
        source->modified = info.st_mtime;
        source->size = info.st_size;
        return source;
    }

    bool write(const Piece& piece)
    {
        if (piece.readError != 0)
            return readFailure(piece.source->path, piece.readError);
        if (piece.first) {
            zip_fileinfo fileInfo {};
            fileInfo.tmz_date = zipTime(piece.source->modified);
            const int zip64 = piece.source->size >= 0xffffffffLL ? 1 : 0;
            // Raw: the pieces are deflated already.
            if (zipOpenNewFileInZip4_64(m_zip, piece.source->entryName.constData(), &fileInfo, nullptr, 0,
                    nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 1, -MAX_WBITS, DEF_MEM_LEVEL,
                    Z_DEFAULT_STRATEGY, nullptr, 0, 0, piece.source->utf8Name ? kUtf8NameFlag : 0, zip64)
                != ZIP_OK)
                return fail(WriteFailed, QStringLiteral("The archive “%1” couldn’t be written.").arg(m_path));
            m_entrySize = 0;
            m_entryCrc = crc32(0, nullptr, 0);
        }
        m_entrySize += piece.readBytes;
        m_entryCrc = crc32_combine(m_entryCrc, piece.crc, z_off_t(piece.readBytes));
        if (!piece.deflated.isEmpty()
            && zipWriteInFileInZip(m_zip, piece.deflated.constData(), unsigned(piece.deflated.size()))
                != ZIP_OK)
            return fail(WriteFailed, QStringLiteral("The archive “%1” couldn’t be written.").arg(m_path));
        if (piece.last && zipCloseFileInZipRaw64(m_zip, ZPOS64_T(m_entrySize), m_entryCrc) != ZIP_OK)
            return fail(WriteFailed, QStringLiteral("The archive “%1” couldn’t be written.").arg(m_path));
        return true;
    }

    bool readFailure(const QString& filePath, int err)
    {
        return fail(ReadFailed,
            QStringLiteral("The file “%1” couldn’t be read: %2")
                .arg(filePath, QString::fromLocal8Bit(std::strerror(err))));
    }

    QString m_path;
    QString m_temporaryPath;
    platform::Error* m_error;
    zipFile m_zip = nullptr;
    bool m_created = false;
    bool m_finished = false;
    qint64 m_entrySize = 0;
    uLong m_entryCrc = 0;
};

} // namespace

QString ZipArchiver::errorDomain()
{
    return QStringLiteral("ZipArchive");
}

bool ZipArchiver::createArchive(
    const QString& archivePath, const QString& baseFolder, const QStringList& files, platform::Error* error)
{
    QString base = QDir::cleanPath(baseFolder);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    ArchiveWriter writer(archivePath, error);
    for (const QString& file : files) {
        if (!QDir::cleanPath(file).startsWith(base))
            return platform::fail(error, OutsideFolder,
                QStringLiteral("The file “%1” is not inside “%2”.").arg(file, baseFolder));
    }
    if (!writer.open())
        return false;
    QStringList clean;
    clean.reserve(files.size());
    for (const QString& file : files)
        clean.append(QDir::cleanPath(file));
    return writer.addAll(clean, base.size()) && writer.finish();
}
