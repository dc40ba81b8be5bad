/*
 * Wraps POSIX file calls for QString paths, each path encoded through Paths::encodeName. open and
 * truncation retry on EINTR through retried. Failures come back as false or -1.
 */
#include "SystemFiles.h"

#include <cerrno>

#include <fcntl.h>
#include <unistd.h>

#include "Paths.h"

namespace platform {

namespace {

template <typename Call> auto retried(Call call)
{
    for (;;) {
        const auto result = call();
        // Returns the first result that succeeded or failed with something other than EINTR, so
        // errno still holds that failure.
        if (result >= 0 || errno != EINTR)
            return result;
    }
}

} // namespace

bool SystemFiles::status(const QString& path, struct stat* st)
{
    return ::stat(Paths::encodeName(path).constData(), st) == 0;
}

bool SystemFiles::linkStatus(const QString& path, struct stat* st)
{
    return ::lstat(Paths::encodeName(path).constData(), st) == 0;
}

bool SystemFiles::descriptorStatus(int fd, struct stat* st)
{
    return ::fstat(fd, st) == 0;
}

bool SystemFiles::isFolder(const QString& path)
{
    struct stat st = {};
    // stat follows symlinks, so a link to a folder counts as a folder.
    return status(path, &st) && S_ISDIR(st.st_mode);
}

int SystemFiles::open(const QString& path, int flags, unsigned mode)
{
    const QByteArray name = Paths::encodeName(path);
    return retried([&] { return ::open(name.constData(), flags | O_CLOEXEC, mode_t(mode)); });
}

void SystemFiles::close(int fd)
{
    // Not retried: after EINTR the descriptor is gone already on Linux.
    if (fd >= 0)
        ::close(fd);
}

bool SystemFiles::setMode(int fd, unsigned mode)
{
    return ::fchmod(fd, mode_t(mode)) == 0;
}

bool SystemFiles::truncateAt(int fd, qint64 offset)
{
    // ftruncate does not move the offset, so the lseek places the descriptor at the cut. Only the
    // ftruncate is retried.
    return retried([&] { return ::ftruncate(fd, off_t(offset)); }) == 0
        && ::lseek(fd, off_t(offset), SEEK_SET) == off_t(offset);
}

bool SystemFiles::seekToEnd(int fd)
{
    return ::lseek(fd, 0, SEEK_END) >= 0;
}

bool SystemFiles::removeFile(const QString& path)
{
    return ::unlink(Paths::encodeName(path).constData()) == 0;
}

bool SystemFiles::removeFolder(const QString& path)
{
    return ::rmdir(Paths::encodeName(path).constData()) == 0;
}

} // namespace platform
