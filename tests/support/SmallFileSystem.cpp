/*
 * Mounts a size-capped tmpfs on a scratch folder so tests can run out of space or hit a read-only
 * file system on demand. Filling and remounting need m_mounted, and the destructor detaches the
 * mount.
 */
#include "SmallFileSystem.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <QDir>
#include <QFile>

#include "support/TestFiles.h"

namespace testsupport {

SmallFileSystem::SmallFileSystem(const QString& relativeFolder, qint64 size)
{
    // Without root the folder is not made at all, and m_path stays empty.
    if (::geteuid() != 0) {
        m_skipReason = QStringLiteral("mounting a small file system needs root");
        return;
    }
    m_path = testfiles::makeFolder(relativeFolder);
    const QByteArray options = "size=" + QByteArray::number(size);
    if (::mount("tmpfs", QFile::encodeName(m_path).constData(), "tmpfs", MS_NOSUID | MS_NODEV,
            options.constData())
        != 0) {
        m_skipReason = QStringLiteral("no tmpfs can be mounted here");
        return;
    }
    m_mounted = true;
}

SmallFileSystem::~SmallFileSystem()
{
    // MNT_DETACH unmounts even while a file inside is still open.
    if (m_mounted)
        ::umount2(QFile::encodeName(m_path).constData(), MNT_DETACH);
}

QString SmallFileSystem::filePath(const QString& name) const
{
    return QDir(m_path).filePath(name);
}

qint64 SmallFileSystem::freeBytes() const
{
    struct statvfs info = {};
    if (::statvfs(QFile::encodeName(m_path).constData(), &info) != 0)
        return -1;
    return qint64(info.f_bavail) * qint64(info.f_frsize);
}

bool SmallFileSystem::leaveFree(qint64 room)
{
    // Example: 1,048,576 bytes free and a room of 4096 give a fill of 1,044,480 bytes in one file.
    // A failed freeBytes returns -1, which makes fill negative, so the call returns false.
    const qint64 fill = freeBytes() - room;
    if (!m_mounted || fill < 0)
        return false;
    if (fill == 0)
        return true;
    // Another program's file, not the application's: a name it never uses.
    static int count = 0;
    // The counter keeps names unique across calls and objects, and O_EXCL refuses a file that
    // already exists.
    const QByteArray name = QFile::encodeName(filePath(QStringLiteral("other-program-%1.bin").arg(++count)));
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const bool filled = ::posix_fallocate(fd, 0, fill) == 0;
    ::close(fd);
    return filled;
}

bool SmallFileSystem::makeReadOnly()
{
    return m_mounted
        && ::mount(nullptr, QFile::encodeName(m_path).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr)
        == 0;
}

} // namespace testsupport
