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

#include "foundation/DiskSync.h"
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
    static platform::DispatchQueue queue(QStringLiteral("ftp file queue"));
    return queue;
}

void FtpFileWork::closeLater(int fd)
{
    if (fd >= 0)
        queue().async([fd] { SystemFiles::close(fd); });
}

bool FtpFileWork::removeFile(const QString& path)
{
    const int held = SystemFiles::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    const bool removed = SystemFiles::removeFile(path);
    closeLater(held);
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

// Places the uploads, telling how each went as it goes. The temporary of one
// that failed is removed by the caller.
void placeBatch(const std::vector<Waiting>& batch, std::vector<FtpFileWork::Placement>& placements)
{
    using Placement = FtpFileWork::Placement;
    placements.assign(batch.size(), Placement::Failed);
    std::vector<QString> oldFiles;
    std::vector<QString> folders;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const FtpFileWork::FinishedUpload& upload = batch[i].upload;
        bool oldFileLeft = false;
        if (!FtpFileWork::markFormattingAsEarlier(upload.target, upload.fd)) {
        } else if (!platform::ReplacingFile::exchangeInto(upload.temporary, upload.target, &oldFileLeft)) {
            qCWarning(lcFtp).noquote() << "FTPCON: cannot put the upload in place:" << qt_error_string(errno);
        } else {
            placements[i] = Placement::Placed;
            if (oldFileLeft)
                oldFiles.push_back(upload.temporary);
            const QString folder = platform::Paths::deletingLastComponent(upload.target);
            if (std::find(folders.begin(), folders.end(), folder) == folders.end())
                folders.push_back(folder);
        }
    }
    // One flush for each folder of the uploads placed together.
    for (const QString& folder : folders) {
        QString reason;
        if (platform::DiskSync::syncFolder(folder, &reason))
            continue;
        qCWarning(lcFtp).noquote() << "FTPCON: the upload's folder was not written to the disk:" << reason;
        for (std::size_t i = 0; i < batch.size(); ++i) {
            if (placements[i] == Placement::Placed
                && platform::Paths::deletingLastComponent(batch[i].upload.target) == folder)
                placements[i] = Placement::PlacedFolderNotFlushed;
        }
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
        batch.swap(waitingUploads);
        turnPosted = false;
    }
    using Placement = FtpFileWork::Placement;
    std::vector<Placement> placements;
    if (platform::runCaught([&] { placeBatch(batch, placements); }, FtpFileWork::queue().label())) {
        // One placed already may not have had its folder flushed.
        std::replace(
            placements.begin(), placements.end(), Placement::Placed, Placement::PlacedFolderNotFlushed);
    }
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const Placement placement = i < placements.size() ? placements[i] : Placement::Failed;
        if (placement == Placement::Failed)
            SystemFiles::removeFile(batch[i].upload.temporary);
        platform::dispatchAsyncMain(
            batch[i].context, [done = std::move(batch[i].done), placement] { done(placement); });
    }
}

} // namespace

void FtpFileWork::placeFinishedUpload(
    const FinishedUpload& upload, QObject* context, std::function<void(Placement)> done)
{
    std::lock_guard lock(waitingMutex);
    waitingUploads.push_back({upload, QPointer<QObject>(context), std::move(done)});
    if (!std::exchange(turnPosted, true))
        queue().async(placeWaitingUploads);
}

bool FtpFileWork::markFormattingAsEarlier(const QString& target, int newFileFd)
{
    struct stat now = {};
    if (::fstat(newFileFd, &now) != 0)
        return false;
    if (Spreadsheet::formattingNotForReplacement(
            target, qint64(now.st_mtim.tv_sec) * 1'000'000'000 + now.st_mtim.tv_nsec))
        return true;
    qCWarning(lcFtp).noquote() << "FTPCON: cannot mark the replaced sheet's formatting:"
                               << qt_error_string(errno);
    return false;
}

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
