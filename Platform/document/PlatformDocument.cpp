/*
 * Runs the document life cycle over a local file. open and revert read the file whole through
 * readFromURL into the subclass's loadFromContents; save takes bytes from contentsForType and
 * replaces the file, or for a new file writes a hidden one and moves it into place. Every
 * successful open, save or revert ends in becomeOpen, which records the file's stamp that later
 * overwriting saves compare against. One mutex guards URL, state, change count and stamp; file
 * work runs outside it.
 */
#include "PlatformDocument.h"

#include <utility>

#include <sys/stat.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "foundation/DiskSync.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/HiddenTemporary.h"
#include "foundation/Log.h"
#include "foundation/MemoryPolicy.h"
#include "foundation/Paths.h"
#include "foundation/ReplacingFile.h"
#include "foundation/WholeWrite.h"

namespace platform {

namespace {

// The file from where it stands to its end, as QIODevice::readAll() reads
// it; a large one into a buffer advised to take large pages.
QByteArray readWhole(QFile& file)
{
    // From 4 MiB left to read, the file goes into one preallocated buffer given the large-page
    // advice; smaller reads use readAll.
    constexpr qint64 Large = qint64(4) << 20;
    const qint64 size = file.size() - file.pos();
    if (size < Large)
        return file.readAll();
    QByteArray contents(size, Qt::Uninitialized);
    MemoryPolicy::adviseLargePages(contents.data(), size_t(size));
    qint64 done = 0;
    while (done < size) {
        const qint64 read = file.read(contents.data() + done, size - done);
        // The empty result is told from an empty file by the caller checking file.error().
        if (read < 0)
            return QByteArray(); // the file tells its error
        if (read == 0)
            break; // cut short as it was read
        done += read;
    }
    // A file that shrank while read is cut to what arrived; one read to its full expected size
    // also gets what was appended since, so 10 MiB grown by 1 KiB returns both.
    contents.truncate(done);
    if (done == size)
        contents += file.readAll(); // what was added to it meanwhile
    return contents;
}

} // namespace

PlatformDocument::PlatformDocument(const QUrl& fileUrl)
    : m_fileUrl(fileUrl)
{
}

PlatformDocument::~PlatformDocument() = default;

QString PlatformDocument::errorDomain()
{
    return QStringLiteral("Document");
}

QUrl PlatformDocument::fileURL() const
{
    // The lock pairs with the writes made in becomeOpen.
    std::lock_guard lock(m_mutex);
    return m_fileUrl;
}

QString PlatformDocument::filePath() const
{
    return fileURL().toLocalFile();
}

QString PlatformDocument::localizedName() const
{
    return QFileInfo(filePath()).fileName();
}

QString PlatformDocument::fileTypeForUrl(const QUrl& url)
{
    return QFileInfo(url.toLocalFile()).suffix();
}

int PlatformDocument::documentState() const
{
    std::lock_guard lock(m_mutex);
    return m_state;
}

bool PlatformDocument::hasUnsavedChanges() const
{
    std::lock_guard lock(m_mutex);
    return m_changeCount != 0;
}

void PlatformDocument::updateChangeCount(ChangeKind change)
{
    std::lock_guard lock(m_mutex);
    // Done, Done, Undone leaves 1, an unsaved change; Done, Undone leaves 0.
    switch (change) {
    case ChangeKind::Done:
    case ChangeKind::Redone:
        ++m_changeCount;
        break;
    case ChangeKind::Undone:
        --m_changeCount;
        break;
    case ChangeKind::Cleared:
        m_changeCount = 0;
        break;
    }
}

bool PlatformDocument::open(Error* error)
{
    const QUrl url = fileURL();
    if (!readFromURL(url, error)) {
        qCDebug(lcDocument) << "open failed" << url.toLocalFile();
        return false;
    }
    becomeOpen(url);
    return true;
}

std::optional<PlatformDocument::FileStamp> PlatformDocument::stampOf(const QString& path)
{
    struct stat st = {};
    // A missing file or empty path gives nullopt; device and inode make a replaced file differ
    // even with equal size and modification time.
    if (path.isEmpty() || ::stat(Paths::encodeName(path).constData(), &st) != 0)
        return std::nullopt;
    return FileStamp {quint64(st.st_dev), quint64(st.st_ino), qint64(st.st_size),
        qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

bool PlatformDocument::fileChangedByAnotherProgram() const
{
    std::optional<FileStamp> known;
    {
        std::lock_guard lock(m_mutex);
        // The stamp is copied under the lock and the file stat'ed outside it; a removed file has
        // no stamp and so counts as changed.
        known = m_fileStamp;
    }
    return known && stampOf(filePath()) != known;
}

void PlatformDocument::forgetOutsideChanges()
{
    const std::optional<FileStamp> stamp = stampOf(filePath());
    std::lock_guard lock(m_mutex);
    // Only a document that has a stamp takes the new one; if the file is gone the stamp becomes
    // empty and the check is off until the next becomeOpen.
    if (m_fileStamp)
        m_fileStamp = stamp;
}

bool PlatformDocument::save(const QUrl& url, SaveOperation operation, Error* error)
{
    // Only overwriting the document's own URL is checked; ForCreating and saves to another URL
    // skip it.
    if (operation == SaveOperation::ForOverwriting && url == fileURL() && fileChangedByAnotherProgram()) {
        qCWarning(lcDocument) << "not saved over a file changed by another program" << url.toLocalFile();
        {
            std::lock_guard lock(m_mutex);
            m_state |= SavingError;
        }
        return fail(error, ChangedByAnotherProgram,
            QStringLiteral("“%1” was changed by another program.").arg(localizedName()));
    }
    // A nullopt from contentsForType fails the save with whatever error the subclass set.
    const std::optional<QByteArray> contents = contentsForType(fileTypeForUrl(url), error);
    const bool written = contents
        && (operation == SaveOperation::ForCreatingNew ? writeNewContents(*contents, url, error)
                                                       : writeContents(*contents, url, error));
    if (!written) {
        qCWarning(lcDocument) << "save failed" << url.toLocalFile();
        std::lock_guard lock(m_mutex);
        m_state |= SavingError;
        return false;
    }
    becomeOpen(url);
    return true;
}

bool PlatformDocument::revert(const QUrl& url, Error* error)
{
    if (!readFromURL(url, error))
        return false;
    becomeOpen(url);
    return true;
}

void PlatformDocument::becomeOpen(const QUrl& url)
{
    // The file is stat'ed before locking so the mutex is never held during file work.
    const std::optional<FileStamp> stamp = stampOf(url.toLocalFile());
    std::lock_guard lock(m_mutex);
    m_fileStamp = stamp;
    m_fileUrl = url;
    m_state = Normal;
    m_changeCount = 0;
    m_stateBeforeFailedClose.reset();
}

bool PlatformDocument::close(Error* error)
{
    // Captured before saving because a failed save adds SavingError; reopenAfterFailedClose
    // restores this earlier state, and the change count is left untouched so the unsaved changes
    // remain.
    const int stateBefore = documentState();
    bool ok = true;
    if (hasUnsavedChanges())
        ok = save(fileURL(), SaveOperation::ForOverwriting, error);
    std::lock_guard lock(m_mutex);
    m_stateBeforeFailedClose = ok ? std::nullopt : std::optional<int>(stateBefore);
    m_state |= Closed;
    return ok;
}

void PlatformDocument::reopenAfterFailedClose()
{
    std::lock_guard lock(m_mutex);
    // exchange empties the saved state, so a second call does nothing.
    if (m_stateBeforeFailedClose)
        m_state = *std::exchange(m_stateBeforeFailedClose, std::nullopt);
}

void PlatformDocument::openWithCompletionHandler(CompletionHandler handler)
{
    // No Error is passed, so the handler hears only success or failure.
    complete(handler, open());
}

void PlatformDocument::saveToURL(const QUrl& url, SaveOperation operation, CompletionHandler handler)
{
    complete(handler, save(url, operation));
}

void PlatformDocument::revertToContentsOfURL(const QUrl& url, CompletionHandler handler)
{
    complete(handler, revert(url));
}

void PlatformDocument::closeWithCompletionHandler(CompletionHandler handler)
{
    complete(handler, close());
}

bool PlatformDocument::readFromURL(const QUrl& url, Error* error)
{
    const QString path = url.toLocalFile();
    QFile file(path);
    // A missing file gives NoSuchFile; one that exists but cannot be opened or read gives
    // ReadFailed.
    if (!file.exists())
        return fail(error, NoSuchFile, QStringLiteral("The file “%1” doesn’t exist.").arg(path));
    if (!file.open(QIODevice::ReadOnly))
        return fail(error, ReadFailed,
            QStringLiteral("The file “%1” couldn’t be opened: %2").arg(path, file.errorString()));
    const QByteArray contents = readWhole(file);
    if (file.error() != QFileDevice::NoError)
        return fail(error, ReadFailed,
            QStringLiteral("The file “%1” couldn’t be read: %2").arg(path, file.errorString()));
    return loadFromContents(contents, fileTypeForUrl(url), error);
}

bool PlatformDocument::writeContents(const QByteArray& contents, const QUrl& url, Error* error)
{
    const QString path = url.toLocalFile();
    ReplacingFile file(path);
    if (!startSave(file, path, error))
        return false;
    QString reason;
    // A write failure is only recorded in reason, so finishSave keeps the old file.
    writeWhole(file.device(), contents, &reason);
    return finishSave(file, path, reason, error);
}

bool PlatformDocument::startSave(ReplacingFile& file, const QString& path, Error* error)
{
    if (file.open())
        return true;
    return fail(error, WriteFailed,
        QStringLiteral("The file “%1” couldn’t be saved: %2").arg(path, file.errorString()));
}

bool PlatformDocument::finishSave(
    ReplacingFile& file, const QString& path, const QString& reason, Error* error)
{
    // A reason such as "disk full" cancels and fails with it; an empty reason commits, and a
    // failed commit fails with the file's own error text.
    if (!reason.isEmpty())
        file.cancel(); // the old file stays as it was
    else if (file.commit())
        return true;
    return fail(error, WriteFailed,
        QStringLiteral("The file “%1” couldn’t be saved: %2")
            .arg(path, reason.isEmpty() ? file.errorString() : reason));
}

bool PlatformDocument::writeNewContents(const QByteArray& contents, const QUrl& url, Error* error)
{
    // Written in full under a hidden name beside the target, then moved to
    // the target's name only when that name is free.
    const QString path = url.toLocalFile();
    const QString hidden = HiddenTemporary::pathBeside(path, QStringLiteral("new"));
    // An existing target fails at once, before anything is written.
    if (FileManager::fileExists(path))
        return fail(error, WriteFailed, QStringLiteral("The file “%1” already exists.").arg(path));
    // writeContents is virtual, so a subclass's writer makes the hidden file; its leftover is
    // removed on failure.
    if (!writeContents(contents, QUrl::fromLocalFile(hidden), error)) {
        FileManager::removeItem(hidden);
        return false;
    }
    Error moveError;
    if (!FileManager::moveItem(hidden, path, &moveError)) {
        FileManager::removeItem(hidden);
        return fail(error, WriteFailed,
            QStringLiteral("The file “%1” couldn’t be created: %2").arg(path, moveError.description));
    }
    QString reason;
    // If syncing the folder fails, the file already stands under its name though the save reports
    // failure.
    if (!DiskSync::syncFolder(Paths::deletingLastComponent(path), &reason))
        return fail(
            error, WriteFailed, QStringLiteral("The file “%1” couldn’t be saved: %2").arg(path, reason));
    return true;
}

void PlatformDocument::complete(const CompletionHandler& handler, bool success)
{
    // A main-thread call is posted with zero delay, so the handler never runs inside the caller's
    // own call.
    if (!handler)
        return;
    // The application as context: the caller hears back also once the document has gone.
    if (isMainThread())
        QTimer::singleShot(0, QCoreApplication::instance(), [handler, success] { handler(success); });
    else
        handler(success);
}

} // namespace platform
