/*
 * Flushes files and folders to disk with fsync, or with syncfs for a whole folder's file system.
 * Calls cut short by a signal are retried, and a failure returns false with errno set and, when
 * asked, the system's text.
 */
#include "DiskSync.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileDescriptor.h"
#include "Paths.h"

namespace platform::DiskSync {

namespace {

bool failed(QString* reason, int errnoValue)
{
    if (reason)
        *reason = QString::fromLocal8Bit(std::strerror(errnoValue));
    // errno is set again because building the text may change it, and callers read errno after a
    // false.
    errno = errnoValue;
    return false;
}

bool syncOpened(const QString& path, int flags, QString* reason)
{
    const FileDescriptor fd(::open(Paths::encodeName(path).constData(), flags | O_RDONLY | O_CLOEXEC));
    if (!fd.valid())
        return failed(reason, errno);
    return syncDescriptor(fd.get(), reason);
}

} // namespace

bool syncDescriptor(int fd, QString* reason)
{
    while (::fsync(fd) != 0) {
        if (errno != EINTR)
            return failed(reason, errno);
    }
    return true;
}

bool syncFile(const QString& path, QString* reason)
{
    // O_NOFOLLOW makes a symlink at the path fail rather than syncing its target.
    return syncOpened(path, O_NOFOLLOW, reason);
}

bool syncFolder(const QString& folder, QString* reason)
{
    return syncOpened(folder, O_DIRECTORY, reason);
}

bool syncTree(const QString& path, QString* reason)
{
    const FileDescriptor fd(::open(Paths::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    struct stat st;
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0)
        return failed(reason, errno);
    if (S_ISDIR(st.st_mode)) {
        // One call for the whole file system: a sync of each of ten
        // thousand files costs a journal commit each.
        if (::syncfs(fd.get()) != 0)
            return failed(reason, errno);
        return true;
    }
    // A file needs its parent folder synced too, so that the entry naming it is durable.
    return syncDescriptor(fd.get(), reason) && syncFolder(Paths::deletingLastComponent(path), reason);
}

} // namespace platform::DiskSync
