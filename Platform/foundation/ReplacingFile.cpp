#include "ReplacingFile.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <QFile>

#include "DiskSync.h"
#include "FileManager.h"
#include "HiddenTemporary.h"
#include "Log.h"
#include "Paths.h"

namespace platform {

namespace {

const char kAccessAcl[] = "system.posix_acl_access";

// The file a symlink at `path` leads to, through every link on the way;
// `path` itself when it is no symlink. A dangling link leads to the file it
// names, which the save then makes.
QString writtenThrough(const QString& path)
{
    QString current = path;
    for (int hop = 0; hop < 40; ++hop) {
        const QByteArray encoded = Paths::encodeName(current);
        struct stat st;
        if (::lstat(encoded.constData(), &st) != 0 || !S_ISLNK(st.st_mode))
            return current;
        QByteArray link(PATH_MAX, Qt::Uninitialized);
        const ssize_t length = ::readlink(encoded.constData(), link.data(), size_t(link.size()));
        if (length <= 0)
            return current;
        link.truncate(length);
        const QString target = Paths::decodeName(link);
        current = target.startsWith(QLatin1Char('/'))
            ? target
            : Paths::join(Paths::deletingLastComponent(current), target);
    }
    return current;
}

QByteArray attributeValue(const char* path, const char* name)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::getxattr(path, name, nullptr, 0);
        if (size <= 0)
            return {};
        QByteArray value(size, Qt::Uninitialized);
        const ssize_t got = ::getxattr(path, name, value.data(), size_t(value.size()));
        if (got >= 0) {
            value.truncate(got);
            return value;
        }
        if (errno != ERANGE)
            return {};
    }
    return {};
}

// An access ACL (the kernel's xattr form: a 4-byte version, then 8-byte
// entries of tag, permissions and id) whose owning group's entry grants
// nothing; named entries and the mask stay.
QByteArray withoutOwningGroupAccess(QByteArray acl)
{
    constexpr quint16 kGroupObject = 0x04;
    for (qsizetype at = 4; at + 8 <= acl.size(); at += 8) {
        quint16 tag;
        std::memcpy(&tag, acl.constData() + at, sizeof tag);
        if (tag == kGroupObject)
            std::memset(acl.data() + at + 2, 0, 2);
    }
    return acl;
}

// Gives the new file at `to` what the file it replaces has beyond its bytes:
// its owner (where the writer may set it: root saving a user's file) and
// group (where the writer may; a group it cannot give would otherwise take
// the group's access, so the new file then gives the group none), its mode, and its extended attributes, the
// access ACL among them. A new file (nothing replaced) keeps what it was made with.
void keepAttributes(const QString& replaced, int to)
{
    const QByteArray from = Paths::encodeName(replaced);
    struct stat st;
    if (::stat(from.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return;
    mode_t mode = st.st_mode & 07777;
    struct stat made;
    bool groupKept = true;
    if (::fstat(to, &made) == 0 && (made.st_uid != st.st_uid || made.st_gid != st.st_gid)
        && ::fchown(to, st.st_uid, st.st_gid) != 0 && ::fchown(to, uid_t(-1), st.st_gid) != 0) {
        qCInfo(lcFoundation) << "a save could not keep the file's group:" << std::strerror(errno);
        groupKept = false;
        mode &= ~mode_t(S_IRWXG | S_ISGID);
    }
    ::fchmod(to, mode);

    ssize_t size = ::listxattr(from.constData(), nullptr, 0);
    QByteArray names;
    if (size > 0) {
        names.resize(size);
        size = ::listxattr(from.constData(), names.data(), size_t(names.size()));
        names.truncate(qMax<ssize_t>(size, 0));
    }
    bool hadAccessAcl = false;
    for (const QByteArray& name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        hadAccessAcl = hadAccessAcl || name == kAccessAcl;
        QByteArray value = attributeValue(from.constData(), name.constData());
        if (!groupKept && name == kAccessAcl)
            value = withoutOwningGroupAccess(value);
        if (::fsetxattr(to, name.constData(), value.constData(), size_t(value.size()), 0) != 0)
            qCInfo(lcFoundation) << "a save could not keep the attribute" << name << std::strerror(errno);
    }
    // An ACL the folder hands to new files is not the replaced file's.
    if (!hadAccessAcl)
        ::fremovexattr(to, kAccessAcl);
}

} // namespace

ReplacingFile::ReplacingFile(const QString& path, Durability durability)
    : m_path(writtenThrough(path))
    , m_durability(durability)
{
}

ReplacingFile::~ReplacingFile()
{
    discard();
}

bool ReplacingFile::nameFits(const QString& path, QString* reason)
{
    const QString name = Paths::lastComponent(path);
    if (Paths::encodeName(name).size() <= NAME_MAX)
        return true;
    if (reason)
        *reason = QStringLiteral("The name “%1” is too long: a name may have at most %2 bytes.")
                      .arg(Paths::displayName(name))
                      .arg(NAME_MAX);
    return false;
}

bool ReplacingFile::fail(int errnoValue)
{
    return failWith(QString::fromLocal8Bit(std::strerror(errnoValue)));
}

bool ReplacingFile::failWith(const QString& reason)
{
    m_error = reason;
    discard();
    return false;
}

void ReplacingFile::discard()
{
    m_finished = false;
    m_device.reset();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporaryPath.isEmpty())
        ::unlink(Paths::encodeName(m_temporaryPath).constData());
    m_temporaryPath.clear();
}

void ReplacingFile::cancel()
{
    discard();
}

bool ReplacingFile::open()
{
    discard();
    QString reason;
    if (!nameFits(m_path, &reason))
        return failWith(reason);
    // Hidden beside the target, so that the rename stays on one file system.
    m_fd = createTemporaryBeside(m_path, QStringLiteral("tmp"), &m_temporaryPath);
    if (m_fd < 0)
        return fail(errno);
    // Before a byte is written: no reader opens it while it is looser.
    if (m_mode && ::fchmod(m_fd, mode_t(*m_mode)) != 0)
        return fail(errno);
    return true;
}

int ReplacingFile::createTemporaryBeside(const QString& target, const QString& suffix, QString* temporaryPath)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = HiddenTemporary::pathBeside(target, suffix);
        // 0666 less the umask, as any new file; O_EXCL never reuses a name.
        const int fd = ::open(Paths::encodeName(candidate).constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            *temporaryPath = candidate;
            return fd;
        }
        if (errno != EEXIST)
            return -1;
    }
    errno = EEXIST;
    return -1;
}

bool ReplacingFile::exchangeInto(const QString& temporaryPath, const QString& target, bool* oldFileLeft)
{
    *oldFileLeft = false;
    const QByteArray temporary = Paths::encodeName(temporaryPath);
    const QByteArray name = Paths::encodeName(target);
    struct stat st = {};
    const bool exists = ::lstat(name.constData(), &st) == 0;
    if (exists && S_ISDIR(st.st_mode))
        return false;
    if (exists
        && ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, name.constData(), RENAME_EXCHANGE) == 0) {
        struct stat swapped = {};
        if (::lstat(temporary.constData(), &swapped) == 0 && S_ISDIR(swapped.st_mode)) {
            // A folder took the name meanwhile: it gets it back.
            ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, name.constData(), RENAME_EXCHANGE);
            return false;
        }
        *oldFileLeft = true;
        return true;
    }
    // No file there (or no exchange on this file system): a rename, which
    // still never replaces a folder.
    if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return false;
    return std::rename(temporary.constData(), name.constData()) == 0;
}

QFileDevice& ReplacingFile::device()
{
    if (!m_device) {
        auto file = std::make_unique<QFile>();
        if (m_fd >= 0)
            file->open(m_fd, QIODevice::WriteOnly | QIODevice::Unbuffered, QFileDevice::DontCloseHandle);
        m_device = std::move(file);
    }
    return *m_device;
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
        if (written == 0)
            return fail(ENOSPC);
        data += written;
        size -= size_t(written);
    }
    return true;
}

bool ReplacingFile::finishWriting()
{
    if (m_finished)
        return true;
    if (m_fd < 0)
        return m_error.isEmpty() ? fail(EBADF) : false;
    if (m_device && !m_device->flush())
        return failWith(m_device->errorString());
    m_device.reset();
    keepAttributes(m_path, m_fd);
    if (m_mode && ::fchmod(m_fd, mode_t(*m_mode)) != 0)
        return fail(errno);
    QString reason;
    // A sync that fails says the data may not be on the disk: the old file
    // keeps its name (QSaveFile would go on and rename).
    if (m_durability == Durability::Synced && !DiskSync::syncDescriptor(m_fd, &reason))
        return failWith(reason);
    const int fd = std::exchange(m_fd, -1);
    if (::close(fd) != 0)
        return fail(errno);
    m_finished = true;
    return true;
}

bool ReplacingFile::commit()
{
    if (!finishWriting())
        return false;
    if (std::rename(Paths::encodeName(m_temporaryPath).constData(), Paths::encodeName(m_path).constData())
        != 0)
        return fail(errno);
    m_temporaryPath.clear();
    QString reason;
    if (m_durability == Durability::Synced
        && !DiskSync::syncFolder(Paths::deletingLastComponent(m_path), &reason))
        return failWith(QStringLiteral(
            "the file has its new contents, but its folder could not be written to the disk: %1")
                            .arg(reason));
    return true;
}

bool ReplacingFile::commitWithoutReplacing(
    const std::function<QString(const QString&)>& nextFreePath, QString* finalPath)
{
    if (!finishWriting())
        return false;
    QString candidate = m_path;
    // Another writer may take each free name before us; give up after a while.
    for (int attempt = 0; attempt < 1000 && !candidate.isEmpty(); ++attempt) {
        Error error;
        if (FileManager::moveItem(m_temporaryPath, candidate, &error)) {
            m_temporaryPath.clear();
            if (finalPath)
                *finalPath = candidate;
            QString reason;
            if (m_durability == Durability::Synced
                && !DiskSync::syncFolder(Paths::deletingLastComponent(candidate), &reason))
                return failWith(reason);
            return true;
        }
        if (error.code != FileManager::FileExists)
            return failWith(error.description);
        candidate = nextFreePath ? nextFreePath(candidate) : QString();
    }
    return fail(EEXIST);
}

} // namespace platform
