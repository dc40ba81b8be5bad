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
    static platform::DispatchQueue queue(QStringLiteral("ftp file queue"));
    return queue;
}

void FtpFileWork::closeLater(platform::FileDescriptor fd)
{
    if (!fd.valid())
        return;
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

void placeWaitingUploads()
{
    std::vector<Waiting> batch;
    {
        std::lock_guard lock(waitingMutex);
        batch.swap(waitingUploads);
        turnPosted = false;
    }
    using Placement = FtpFileWork::Placement;
    QList<platform::ReplacingFile*> marked;
    for (const Waiting& waiting : batch) {
        const FtpFileWork::FinishedUpload& upload = waiting.upload;
        if (FtpFileWork::markFormattingAsEarlier(upload.target, upload.file->temporaryPath()))
            marked.append(upload.file.get());
        else
            upload.file->cancel();
    }
    platform::ReplacingFile::commitEach(marked);
    std::vector<QString> oldFiles;
    for (Waiting& waiting : batch) {
        const platform::ReplacingFile& file = *waiting.upload.file;
        Placement placement = Placement::Failed;
        if (!marked.contains(&file)) {
        } else if (!file.isInPlace()) {
            qCWarning(lcFtp).noquote() << "FTPCON: cannot put the upload in place:" << file.errorString();
        } else if (!file.errorString().isEmpty()) {
            // The new file has its name, but its folder did not reach the disk.
            qCWarning(lcFtp).noquote() << "FTPCON:" << file.errorString();
            placement = Placement::PlacedFolderNotFlushed;
        } else {
            placement = Placement::Placed;
        }
        if (!file.replacedFileLeft().isEmpty())
            oldFiles.push_back(file.replacedFileLeft());
        platform::dispatchAsyncMain(
            waiting.context, [done = std::move(waiting.done), placement] { done(placement); });
    }
    for (const QString& old : oldFiles)
        FtpFileWork::removeFile(old);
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

bool FtpFileWork::markFormattingAsEarlier(const QString& target, const QString& newFile)
{
    struct stat now = {};
    if (!SystemFiles::status(newFile, &now))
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
