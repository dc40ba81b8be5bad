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

#include "document/Document.h"
#include "foundation/DiskSync.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/MainHandBack.h"
#include "foundation/Paths.h"
#include "foundation/ReplacingFile.h"
#include "foundation/SystemFiles.h"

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

// A sheet's formatting file is applied to the sheet unless the sheet's file
// is newer than it by more than two seconds (see Spreadsheet).
constexpr qint64 kSecondNs = 1'000'000'000;
constexpr qint64 kSheetClockAllowanceNs = 2 * kSecondNs;
// How far from that limit the time set is kept, either way.
constexpr qint64 kMarginNs = kSecondNs / 2;

void placeWaitingUploads()
{
    std::vector<Waiting> batch;
    {
        std::lock_guard lock(waitingMutex);
        batch.swap(waitingUploads);
        turnPosted = false;
    }
    using Placement = FtpFileWork::Placement;
    std::vector<Placement> placements(batch.size(), Placement::Failed);
    std::vector<QString> oldFiles;
    std::vector<QString> folders;
    for (std::size_t i = 0; i < batch.size(); ++i) {
        const FtpFileWork::FinishedUpload& upload = batch[i].upload;
        bool oldFileLeft = false;
        if (!FtpFileWork::markFormattingAsEarlier(upload.target, upload.fd)) {
            SystemFiles::removeFile(upload.temporary);
        } else if (!platform::ReplacingFile::exchangeInto(upload.temporary, upload.target, &oldFileLeft)) {
            qCWarning(lcFtp).noquote() << "FTPCON: cannot put the upload in place:" << qt_error_string(errno);
            SystemFiles::removeFile(upload.temporary);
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
    for (std::size_t i = 0; i < batch.size(); ++i) {
        platform::dispatchAsyncMain(batch[i].context,
            [done = std::move(batch[i].done), placement = placements[i]] { done(placement); });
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

bool FtpFileWork::markFormattingAsEarlier(const QString& target, int newFileFd)
{
    const QByteArray encoded = platform::Paths::encodeName(Document::metadataCompanionPath(target));
    struct stat kept = {};
    if (::lstat(encoded.constData(), &kept) != 0 || !S_ISREG(kept.st_mode))
        return true; // none
    struct stat now = {};
    if (::fstat(newFileFd, &now) != 0)
        return false;
    const auto ns = [](const struct stat& st) {
        return qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    };
    // Early enough for the new file to be newer than it beyond the allowance,
    // and where the old file allows, late enough for the old file not to be:
    // until the new file has the name, the formatting stays the old one's.
    const qint64 latest = ns(now) - kSheetClockAllowanceNs - kMarginNs;
    qint64 earlierNs = latest - kMarginNs;
    struct stat old = {};
    if (::lstat(platform::Paths::encodeName(target).constData(), &old) == 0)
        earlierNs = std::max(earlierNs, std::min(ns(old) - kSheetClockAllowanceNs + kMarginNs, latest));
    if (ns(kept) <= earlierNs)
        return true;
    const timespec times[2] = {{0, UTIME_OMIT}, {earlierNs / 1'000'000'000, earlierNs % 1'000'000'000}};
    if (::utimensat(AT_FDCWD, encoded.constData(), times, AT_SYMLINK_NOFOLLOW) == 0)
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
