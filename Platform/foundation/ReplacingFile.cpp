#include "ReplacingFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "FileManager.h"
#include "HiddenTemporary.h"
#include "Paths.h"

namespace platform {

ReplacingFile::ReplacingFile(const QString& path)
    : m_path(path)
{
}

ReplacingFile::~ReplacingFile()
{
    discard();
}

bool ReplacingFile::fail(int errnoValue)
{
    m_error = QString::fromLocal8Bit(std::strerror(errnoValue));
    discard();
    return false;
}

void ReplacingFile::discard()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporaryPath.isEmpty())
        ::unlink(Paths::encodeName(m_temporaryPath).constData());
    m_temporaryPath.clear();
}

bool ReplacingFile::open()
{
    discard();
    // Hidden beside the target, so that the rename stays on one file system.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = HiddenTemporary::pathBeside(m_path, QStringLiteral("tmp"));
        // 0666 less the umask, as any new file; O_EXCL never reuses a name.
        const int fd = ::open(Paths::encodeName(candidate).constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_temporaryPath = candidate;
            struct stat existing;
            if (::stat(Paths::encodeName(m_path).constData(), &existing) == 0 && S_ISREG(existing.st_mode))
                ::fchmod(m_fd, existing.st_mode & 07777);
            return true;
        }
        if (errno != EEXIST)
            return fail(errno);
    }
    return fail(EEXIST);
}

bool ReplacingFile::write(const char* data, size_t size)
{
    if (m_fd < 0)
        return false;
    while (size > 0) {
        const ssize_t written = ::write(m_fd, data, size);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return fail(errno);
        }
        data += written;
        size -= size_t(written);
    }
    return true;
}

bool ReplacingFile::closeWritten()
{
    if (m_fd < 0)
        return false;
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd) == 0 || fail(errno);
}

bool ReplacingFile::commit()
{
    if (!closeWritten())
        return false;
    if (std::rename(Paths::encodeName(m_temporaryPath).constData(), Paths::encodeName(m_path).constData())
        != 0)
        return fail(errno);
    m_temporaryPath.clear();
    return true;
}

bool ReplacingFile::commitWithoutReplacing(
    const std::function<QString(const QString&)>& nextFreePath, QString* finalPath)
{
    if (!closeWritten())
        return false;
    QString candidate = m_path;
    // Another writer may take each free name before us; give up after a while.
    for (int attempt = 0; attempt < 1000 && !candidate.isEmpty(); ++attempt) {
        Error error;
        if (FileManager::moveItem(m_temporaryPath, candidate, &error)) {
            m_temporaryPath.clear();
            if (finalPath)
                *finalPath = candidate;
            return true;
        }
        if (error.code != FileManager::FileExists) {
            m_error = error.description;
            discard();
            return false;
        }
        candidate = nextFreePath ? nextFreePath(candidate) : QString();
    }
    return fail(EEXIST);
}

} // namespace platform
