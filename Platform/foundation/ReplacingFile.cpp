#include "ReplacingFile.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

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

// The attribute's value; nullopt with errno when it cannot be read.
std::optional<QByteArray> attributeValue(const char* path, const char* name)
{
    for (int attempt = 0; attempt < 4; ++attempt) {
        const ssize_t size = ::getxattr(path, name, nullptr, 0);
        if (size < 0)
            return std::nullopt;
        QByteArray value(size, Qt::Uninitialized);
        const ssize_t got = ::getxattr(path, name, value.data(), size_t(value.size()));
        if (got >= 0) {
            value.truncate(got);
            return value;
        }
        if (errno != ERANGE)
            return std::nullopt;
    }
    errno = ERANGE;
    return std::nullopt;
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

// Gives the new file at `to` what the file it replaces (`st`, at `replaced`)
// has beyond its bytes: its owner (where the writer may set it: root saving
// a user's file) and group (where the writer may; a group it cannot give
// would otherwise take the group's access, so the new file then gives the
// group none), its mode, and its extended attributes, the access ACL among
// them. Anything else that cannot be carried fails with *reason: the new file
// must never give wider access than the old one did.
bool keepAttributes(const QString& replaced, const struct stat& st, int to, QString* reason)
{
    const auto failed = [reason](const QString& what) {
        *reason = QStringLiteral("its %1 could not be kept (%2), so it was not replaced")
                      .arg(what, QString::fromLocal8Bit(std::strerror(errno)));
        return false;
    };
    const QByteArray from = Paths::encodeName(replaced);
    mode_t mode = st.st_mode & 07777;
    struct stat made;
    bool groupKept = true;
    if (::fstat(to, &made) == 0 && (made.st_uid != st.st_uid || made.st_gid != st.st_gid)
        && ::fchown(to, st.st_uid, st.st_gid) != 0 && ::fchown(to, uid_t(-1), st.st_gid) != 0) {
        qCInfo(lcFoundation) << "a save could not keep the file's group:" << std::strerror(errno);
        groupKept = false;
        mode &= ~mode_t(S_IRWXG | S_ISGID);
    }
    if (::fchmod(to, mode) != 0)
        return failed(QStringLiteral("permissions"));

    ssize_t size = ::listxattr(from.constData(), nullptr, 0);
    QByteArray names;
    if (size > 0) {
        names.resize(size);
        size = ::listxattr(from.constData(), names.data(), size_t(names.size()));
        names.truncate(qMax<ssize_t>(size, 0));
    }
    if (size < 0 && errno != ENOTSUP)
        return failed(QStringLiteral("extended attributes"));
    bool hadAccessAcl = false;
    for (const QByteArray& name : names.split('\0')) {
        if (name.isEmpty())
            continue;
        hadAccessAcl = hadAccessAcl || name == kAccessAcl;
        std::optional<QByteArray> value = attributeValue(from.constData(), name.constData());
        if (!value && errno == ENODATA)
            continue; // gone meanwhile
        if (!value)
            return failed(QStringLiteral("attribute “%1”").arg(QString::fromUtf8(name)));
        if (!groupKept && name == kAccessAcl)
            value = withoutOwningGroupAccess(*value);
        if (::fsetxattr(to, name.constData(), value->constData(), size_t(value->size()), 0) != 0)
            return failed(QStringLiteral("attribute “%1”").arg(QString::fromUtf8(name)));
    }
    // An ACL the folder hands to new files is not the replaced file's.
    if (!hadAccessAcl && ::fremovexattr(to, kAccessAcl) != 0 && errno != ENODATA && errno != ENOTSUP)
        return failed(QStringLiteral("access list"));
    return true;
}

// Whether the file's mode bits let the writer change it. Root passes any
// check of access(2), so for root a file that no one may write (0444) is
// read-only too, as an editor takes it.
bool writableByMode(const QString& path, const struct stat& st)
{
    if (::geteuid() == 0)
        return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
    return ::faccessat(AT_FDCWD, Paths::encodeName(path).constData(), W_OK, AT_EACCESS) == 0
        || errno != EACCES;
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
    m_written = 0;
    m_sentToDisk = 0;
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

bool ReplacingFile::open(const QString& kind)
{
    return start(kind, QString());
}

bool ReplacingFile::resume(const QString& temporaryPath)
{
    return start(QString(), temporaryPath);
}

QString ReplacingFile::release()
{
    const QString kept = std::exchange(m_temporaryPath, QString());
    discard();
    return kept;
}

bool ReplacingFile::start(const QString& kind, const QString& existing)
{
    discard();
    m_inPlace = false;
    m_replacedFileLeft.clear();
    m_error.clear();
    QString reason;
    if (!nameFits(m_path, &reason)) {
        errno = ENAMETOOLONG;
        return failWith(reason);
    }
    struct stat old = {};
    const bool replacing = ::stat(Paths::encodeName(m_path).constData(), &old) == 0 && S_ISREG(old.st_mode);
    // What the target's rules refuse fails with EPERM.
    if (replacing && !writableByMode(m_path, old)) {
        errno = EPERM;
        return failWith(QStringLiteral("it is read-only, so it was kept as it was. Allow writing to it and "
                                       "save again."));
    }
    // A new inode under the name would leave the file's other names with the
    // old contents.
    if (replacing && old.st_nlink > 1) {
        errno = EPERM;
        return failWith(QStringLiteral("it has %1 names (hard links), which would no longer show the same "
                                       "contents, so it was kept as it was. Save it under a new name.")
                            .arg(old.st_nlink));
    }
    // Hidden beside the target, so that the rename stays on one file system;
    // made private, and given its final mode and attributes before a byte is
    // written, so that no reader sees the new contents with wider access than
    // the old ones had. A resumed temporary becomes ours only once it has
    // them: until then a failure leaves it to its earlier writer.
    if (existing.isEmpty()) {
        m_fd = createTemporaryBeside(m_path, kind, &m_temporaryPath, 0600);
    } else {
        m_fd = ::open(Paths::encodeName(existing).constData(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    }
    if (m_fd < 0)
        return fail(errno);
    if (replacing && !keepAttributes(m_path, old, m_fd, &reason))
        return failWith(reason);
    // A new file gets what it would have had if made in place.
    if (m_mode || !replacing) {
        const mode_t mode = m_mode ? mode_t(*m_mode) : mode_t(0666 & ~FileManager::creationMask());
        if (::fchmod(m_fd, mode) != 0)
            return fail(errno);
    }
    // A write by anyone but root clears the set-id bits: finishWriting()
    // gives them back.
    struct stat made = {};
    m_setIdMode.reset();
    if (::fstat(m_fd, &made) == 0 && (made.st_mode & (S_ISUID | S_ISGID)) != 0)
        m_setIdMode = unsigned(made.st_mode & 07777);
    if (!existing.isEmpty())
        m_temporaryPath = existing;
    return true;
}

int ReplacingFile::createTemporaryBeside(
    const QString& target, const QString& suffix, QString* temporaryPath, unsigned mode)
{
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString candidate = HiddenTemporary::pathBeside(target, suffix);
        // O_EXCL never reuses a name.
        const int fd = ::open(Paths::encodeName(candidate).constData(),
            O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode_t(mode));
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
    if (exists && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
    if (exists
        && ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, name.constData(), RENAME_EXCHANGE) == 0) {
        struct stat swapped = {};
        if (::lstat(temporary.constData(), &swapped) == 0 && S_ISDIR(swapped.st_mode)) {
            // A folder took the name meanwhile: it gets it back.
            ::renameat2(AT_FDCWD, temporary.constData(), AT_FDCWD, name.constData(), RENAME_EXCHANGE);
            errno = EISDIR;
            return false;
        }
        *oldFileLeft = true;
        return true;
    }
    // No file there (or no exchange on this file system): a rename, which
    // still never replaces a folder.
    if (::lstat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        errno = EISDIR;
        return false;
    }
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
    // A large file that is synced at the end is sent to the disk while the
    // rest is written, so that the sync waits only for the last part.
    constexpr qint64 kWritebackStep = 1 << 20;
    if (m_durability == Durability::Synced && m_written - m_sentToDisk >= kWritebackStep) {
        ::sync_file_range(m_fd, m_sentToDisk, m_written - m_sentToDisk, SYNC_FILE_RANGE_WRITE);
        m_sentToDisk = m_written;
    }
    m_written += qint64(size);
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
    if (m_setIdMode && ::fchmod(m_fd, mode_t(*m_setIdMode)) != 0)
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
    return commitEach({this});
}

bool ReplacingFile::putInPlace()
{
    m_inPlace = false;
    m_replacedFileLeft.clear();
    if (!finishWriting())
        return false;
    const QString temporary = m_temporaryPath;
    if (m_swapsOutReplaced) {
        bool oldFileLeft = false;
        if (!exchangeInto(temporary, m_path, &oldFileLeft))
            return fail(errno);
        if (oldFileLeft)
            m_replacedFileLeft = temporary;
    } else if (std::rename(Paths::encodeName(temporary).constData(), Paths::encodeName(m_path).constData())
        != 0) {
        return fail(errno);
    }
    m_temporaryPath.clear();
    m_inPlace = true;
    return true;
}

bool ReplacingFile::commitEach(const QList<ReplacingFile*>& files)
{
    bool allDone = true;
    for (ReplacingFile* file : files)
        allDone = file->putInPlace() && allDone;
    // One sync for each folder; its failure is told by every file placed in it.
    struct FolderSync
    {
        QString folder;
        bool synced;
        QString reason;
    };
    QList<FolderSync> folders;
    for (ReplacingFile* file : files) {
        if (!file->m_inPlace || file->m_durability != Durability::Synced)
            continue;
        const QString folder = Paths::deletingLastComponent(file->m_path);
        auto sync = std::find_if(folders.begin(), folders.end(),
            [&folder](const FolderSync& done) { return done.folder == folder; });
        if (sync == folders.end()) {
            FolderSync done {folder, false, QString()};
            done.synced = DiskSync::syncFolder(folder, &done.reason);
            folders.append(done);
            sync = folders.end() - 1;
        }
        if (!sync->synced) {
            file->failWith(QStringLiteral(
                "the file has its new contents, but its folder could not be written to the disk: %1")
                               .arg(sync->reason));
            allDone = false;
        }
    }
    return allDone;
}

bool ReplacingFile::commitTogether(const QList<ReplacingFile*>& files)
{
    if (files.isEmpty())
        return true;
    ReplacingFile& first = *files.first();
    const QString folder = Paths::deletingLastComponent(first.m_path);
    QList<std::pair<QString, QString>> replacements;
    for (ReplacingFile* file : files) {
        if (!file->finishWriting()) {
            first.m_error = file->m_error;
            for (ReplacingFile* other : files)
                other->discard();
            return false;
        }
        Q_ASSERT(Paths::deletingLastComponent(file->m_path) == folder);
        replacements.append(
            {Paths::lastComponent(file->m_temporaryPath), Paths::lastComponent(file->m_path)});
    }
    int renamed = 0;
    Error error;
    const bool done = HiddenTemporary::replaceTogether(folder, replacements, &renamed, &error);
    // What took its name is no longer ours to remove, nor is what the mark
    // hands to the sweep.
    for (ReplacingFile* file : files) {
        if (renamed > 0)
            file->m_temporaryPath.clear();
        file->discard();
    }
    if (!done)
        first.m_error = error.description;
    return done;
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
        if (!error.is(FileManager::FileExists))
            return failWith(error.description);
        candidate = nextFreePath ? nextFreePath(candidate) : QString();
    }
    return fail(EEXIST);
}

} // namespace platform
