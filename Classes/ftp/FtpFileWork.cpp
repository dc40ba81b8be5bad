/*
 * Runs the FTP server's file work on one named dispatch queue instead of the caller's thread.
 * Closing descriptors and releasing replacing files are posted to that queue. Finished uploads go
 * into a mutex-guarded list, and the first upload added posts a single turn. That turn takes the
 * whole list, marks each target's formatting as earlier, commits the marked replacements together,
 * removes the replaced files, and answers each upload on the main thread through its context. The
 * file also sorts errno values into transient and final ones.
 */
#include "FtpFileWork.h"

#include <cerrno>

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QPointer>

#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/MainHandBack.h"
#include "foundation/Paths.h"
#include "foundation/ReplacingFile.h"
#include "foundation/SystemFiles.h"
#include "spreadsheet/Spreadsheet.h"

using platform::SystemFiles;

platform::DispatchQueue& FtpFileWork::queue()
{
    // A function-local static, so the queue is created on first use and shared by every caller.
    static platform::DispatchQueue queue(QStringLiteral("ftp file queue"));
    return queue;
}

void FtpFileWork::closeLater(platform::FileDescriptor fd)
{
    if (!fd.valid())
        return;
    // Moved into a shared_ptr so the queued closure can carry it; `closing` takes it over, so the
    // descriptor's destructor runs on the queue rather than on the caller's thread.
    auto held = std::make_shared<platform::FileDescriptor>(std::move(fd));
    queue().async([held] { platform::FileDescriptor closing(std::move(*held)); });
}

void FtpFileWork::letGoLater(std::shared_ptr<platform::ReplacingFile> file)
{
    if (file)
        queue().async([file] { file->release(); });
}

bool FtpFileWork::removeFile(const QString& path)
{
    // The file is opened before it is removed and closed later on the queue, so the last close of
    // the removed file happens there. O_NONBLOCK keeps the open from waiting on a FIFO, and
    // O_NOFOLLOW makes a symlink fail to open, leaving nothing to close.
    platform::FileDescriptor held(SystemFiles::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK));
    const bool removed = SystemFiles::removeFile(path);
    closeLater(std::move(held));
    return removed;
}

namespace {

// The finished uploads waiting for the worker, taken together by its next turn.
struct Waiting
{
    FtpFileWork::FinishedUpload upload;
    QPointer<QObject> context;
    std::function<void(FtpFileWork::Placement)> done;
};
std::mutex waitingMutex;
std::vector<Waiting> waitingUploads; // guarded by waitingMutex
bool turnPosted = false; // guarded by waitingMutex

// Places the uploads, telling how each went.
void placeBatch(const std::vector<Waiting>& batch, std::vector<FtpFileWork::Placement>& placements)
{
    using Placement = FtpFileWork::Placement;
    // Every upload starts as Failed and is raised only below, once it has been marked and
    // committed.
    placements.assign(batch.size(), Placement::Failed);
    QList<platform::ReplacingFile*> marked;
    for (const Waiting& waiting : batch) {
        const FtpFileWork::FinishedUpload& upload = waiting.upload;
        // An upload whose formatting cannot be marked is cancelled and left out of the commit.
        if (FtpFileWork::markFormattingAsEarlier(upload.target, upload.file->temporaryPath()))
            marked.append(upload.file.get());
        else
            upload.file->cancel();
    }
    // All marked files are committed in one call, not one call per upload.
    platform::ReplacingFile::commitEach(marked);
    std::vector<QString> oldFiles;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const platform::ReplacingFile& file = *batch[i].upload.file;
        // An unmarked upload was cancelled above and stays Failed.
        if (!marked.contains(&file)) {
        } else if (!file.isInPlace()) {
            qCWarning(lcFtp).noquote() << "FTPCON: cannot put the upload in place:" << file.errorString();
        } else if (!file.errorString().isEmpty()) {
            // The new file has its name, but its folder did not reach the disk.
            qCWarning(lcFtp).noquote() << "FTPCON:" << file.errorString();
            placements[i] = Placement::PlacedFolderNotFlushed;
        } else {
            placements[i] = Placement::Placed;
        }
        // A replaced file is collected whatever the outcome, and removed only after every
        // placement has been decided.
        if (!file.replacedFileLeft().isEmpty())
            oldFiles.push_back(file.replacedFileLeft());
    }
    for (const QString& old : oldFiles)
        FtpFileWork::removeFile(old);
}

// Takes the waiting uploads and places them; each is answered on the main
// thread whatever happens, its session waiting for the answer.
void placeWaitingUploads()
{
    std::vector<Waiting> batch;
    {
        std::lock_guard lock(waitingMutex);
        // Swapping the list and clearing the flag under one lock means an upload added after this
        // point posts a fresh turn instead of being stranded.
        batch.swap(waitingUploads);
        turnPosted = false;
    }
    using Placement = FtpFileWork::Placement;
    std::vector<Placement> placements;
    // If placing threw, the placements are rebuilt from each file's own state: one already in
    // place counts as placed without a flushed folder, and every other one counts as Failed.
    if (platform::runCaught([&] { placeBatch(batch, placements); }, FtpFileWork::queue().label())) {
        // One put in place before the failure may not have had its folder flushed.
        placements.clear();
        for (const Waiting& waiting : batch) {
            placements.push_back(
                waiting.upload.file->isInPlace() ? Placement::PlacedFolderNotFlushed : Placement::Failed);
        }
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        // Failed uploads are cancelled here too, which covers the ones left over after a throw.
        if (placements[i] == Placement::Failed)
            batch[i].upload.file->cancel();
        // Each answer is posted to the main thread tied to its context, because the session waits
        // for it.
        platform::dispatchAsyncMain(batch[i].context,
            [done = std::move(batch[i].done), placement = placements[i]] { done(placement); });
    }
}

} // namespace

void FtpFileWork::placeFinishedUpload(
    const FinishedUpload& upload, QObject* context, std::function<void(Placement)> done)
{
    std::lock_guard lock(waitingMutex);
    waitingUploads.push_back({upload, QPointer<QObject>(context), std::move(done)});
    // Only the first upload since the last turn posts one; later uploads join the list that the
    // pending turn will take, so three uploads finishing together make one turn and one commit.
    if (!std::exchange(turnPosted, true))
        queue().async(placeWaitingUploads);
}

bool FtpFileWork::markFormattingAsEarlier(const QString& target, const QString& newFile)
{
    struct stat now = {};
    if (!SystemFiles::status(newFile, &now))
        return false;
    // The new file's modification time in nanoseconds is passed with the target, for example 5 s
    // and 20 ns give 5000000020.
    if (Spreadsheet::formattingNotForReplacement(
            target, qint64(now.st_mtim.tv_sec) * 1'000'000'000 + now.st_mtim.tv_nsec))
        return true;
    qCWarning(lcFtp).noquote() << "FTPCON: cannot mark the replaced sheet's formatting:"
                               << qt_error_string(errno);
    return false;
}

// True for errors that may pass on a retry (busy, interrupted, out of descriptors or memory); any
// other errno is final.
bool FtpFileWork::transientFileError(int error)
{
    switch (error) {
    case EAGAIN:
    case EBUSY:
    case ETXTBSY:
    case EINTR:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
        return true;
    default:
        return false;
    }
}
