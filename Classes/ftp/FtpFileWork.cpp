#include "FtpFileWork.h"

#include <cerrno>

#include <fcntl.h>

#include "foundation/DiskSync.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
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

bool FtpFileWork::putInPlace(const QString& temporary, const QString& target)
{
    // The upload is on the disk before it takes the name, so a power cut
    // leaves the old file or the whole new one; a failed flush keeps the old.
    QString reason;
    if (!platform::DiskSync::syncFile(temporary, &reason)) {
        qCWarning(lcFtp).noquote() << "FTPCON: cannot write the upload to the disk:" << reason;
        return false;
    }
    bool oldFileLeft = false;
    if (!platform::ReplacingFile::exchangeInto(temporary, target, &oldFileLeft)) {
        qCWarning(lcFtp).noquote() << "FTPCON: cannot put the upload in place:" << qt_error_string(errno);
        return false;
    }
    if (!platform::DiskSync::syncFolder(platform::Paths::deletingLastComponent(target), &reason))
        qCWarning(lcFtp).noquote() << "FTPCON: the upload's folder was not written to the disk:" << reason;
    if (oldFileLeft)
        removeFile(temporary);
    return true;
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
