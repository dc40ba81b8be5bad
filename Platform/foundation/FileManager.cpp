/*
 * Carries out file operations through POSIX calls and turns each failing errno into an Error whose
 * code and sentence the screens show. A copy is built by copyNode under a hidden name beside the
 * target, recursing through folders, sharing wide folders among the global queue's threads and
 * keeping sparse files sparse, and is then renamed into place with a rename that never replaces. A
 * move renames without replacing and falls back to a copy, a disk sync and a removal across file
 * systems, or to a hard link or a placeholder where that rename is unsupported. Removal and the
 * subpath listing walk folders through open descriptors and never descend through a symlink.
 */
#include "FileManager.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "foundation/DiskSync.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileDescriptor.h"
#include "foundation/HiddenTemporary.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"

namespace platform {

namespace {

QByteArray encoded(const QString& path)
{
    return Paths::encodeName(path);
}

// Gives the past participle that fills the “couldn’t be …” sentences, such as “moved” for Move.
QString verb(FileManager::Operation operation)
{
    switch (operation) {
    case FileManager::Operation::Copy:
        return QStringLiteral("copied");
    case FileManager::Operation::Move:
        return QStringLiteral("moved");
    case FileManager::Operation::Remove:
        return QStringLiteral("removed");
    case FileManager::Operation::Create:
        return QStringLiteral("created");
    case FileManager::Operation::Read:
        return QStringLiteral("opened");
    case FileManager::Operation::Write:
        return QStringLiteral("saved");
    }
    // Reached only for a value outside the named operations; the sentence then has an empty verb.
    return QString();
}

// Falls back to the whole path when it has no last component to show.
QString displayName(const QString& path)
{
    QString name = Paths::lastComponent(path);
    return name.isEmpty() ? path : name;
}

bool invalidName(Error* error, FileManager::Operation operation, const QString& path)
{
    // Always returns false, so callers can return it directly.
    return fail(error, FileManager::InvalidName,
        QStringLiteral("“%1” couldn’t be %2 because the name is not valid.")
            .arg(displayName(path), verb(operation)));
}

// Mutating operations take absolute paths only; see the class comment.
bool checkPath(const QString& path, FileManager::Operation operation, Error* error)
{
    // A NUL would cut the name short once it is handed to the system as a C string.
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')) || path.contains(QChar(0)))
        return invalidName(error, operation, path);
    return true;
}

bool failErrno(Error* error, int errnoValue, FileManager::Operation operation, const QString& path)
{
    // The errno becomes an Error carrying the path's name and the operation's verb; the result is
    // always false.
    if (error)
        *error = FileManager::errorFromErrno(errnoValue, operation, path);
    return false;
}

struct timespec toTimespec(const QDateTime& date)
{
    qint64 ms = date.toMSecsSinceEpoch();
    qint64 seconds = ms / 1000;
    qint64 rest = ms % 1000;
    // Floors toward earlier times, so tv_nsec stays within 0..999999999: -1500 ms gives seconds -1
    // and rest -500, corrected to seconds -2 and rest 500, that is -2 s plus 0.5 s.
    if (rest < 0) {
        rest += 1000;
        --seconds;
    }
    struct timespec ts = {};
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>(rest * 1000000);
    return ts;
}

// Reads the names in an open folder (the descriptor stays open).
// Returns false with errno set when the folder cannot be read.
bool readNames(int dirFd, std::vector<QByteArray>* names)
{
    // A duplicate goes to fdopendir, which takes it over and which closedir later closes, so the
    // caller's descriptor stays open.
    int copy = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (copy < 0)
        return false;
    DIR* dir = fdopendir(copy);
    if (!dir) {
        int saved = errno;
        close(copy);
        errno = saved;
        return false;
    }
    // The duplicate shares the original's read position, so a folder read before would otherwise
    // be listed from where that earlier read stopped.
    rewinddir(dir);
    // readdir returns null both at the end and on an error; only errno tells the two apart.
    errno = 0;
    while (struct dirent* entry = readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0)
            names->emplace_back(name);
        errno = 0;
    }
    // closedir may change errno, so the read's own result is kept across it.
    int readError = errno;
    closedir(dir);
    errno = readError;
    return readError == 0;
}

int openFolderAt(int dirFd, const char* name)
{
    // O_NOFOLLOW makes a symlink fail here instead of opening the folder it points to.
    return openat(dirFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Removes `name` in the open folder `dirFd` without following symlinks.
// Returns 0 or the errno of the first failure.
int removeAt(int dirFd, const QByteArray& name)
{
    struct stat st = {};
    // A name already gone counts as removed, so a concurrent removal is no failure.
    if (fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT ? 0 : errno;
    // Non-folders, symlinks to folders included, are unlinked as themselves.
    if (!S_ISDIR(st.st_mode))
        return unlinkat(dirFd, name.constData(), 0) == 0 || errno == ENOENT ? 0 : errno;

    int fd = openFolderAt(dirFd, name.constData());
    if (fd < 0)
        return errno;
    FileDescriptor closer(fd);
    std::vector<QByteArray> names;
    if (!readNames(fd, &names))
        return errno;
    // Children go first, depth first, stopping at the first failure; the folder itself is removed
    // only once it is empty.
    for (const QByteArray& child : names) {
        if (int result = removeAt(fd, child))
            return result;
    }
    return unlinkat(dirFd, name.constData(), AT_REMOVEDIR) == 0 || errno == ENOENT ? 0 : errno;
}

// Copies `length` bytes of `in` from `offset` to the same place in `out`;
// *useCopyRange turns false, for the rest of the copy, where the kernel
// can't copy between the two files itself.
int copyRange(int in, int out, off_t offset, off_t length, bool* useCopyRange)
{
    // At most 1 GiB (2^30 bytes) per copy_file_range call.
    constexpr off_t kMostAtOnce = off_t(1) << 30;
    off_t inOffset = offset;
    off_t outOffset = offset;
    while (length > 0) {
        if (*useCopyRange) {
            const ssize_t n
                = copy_file_range(in, &inOffset, out, &outOffset, size_t(std::min(length, kMostAtOnce)), 0);
            if (n > 0) {
                // copy_file_range advanced both offsets itself through the pointers, so only the
                // length is left to count down.
                length -= n;
                continue;
            }
            if (n == 0)
                return 0; // the file was cut meanwhile
            if (errno == EINTR)
                continue;
            // These errors say the kernel can't copy between these two files; the rest is then
            // copied through the buffer, and any other error is the result.
            if (errno != ENOSYS && errno != EXDEV && errno != EINVAL && errno != EOPNOTSUPP && errno != EPERM)
                return errno;
            *useCopyRange = false; // nothing was written by the failed call
        }
        // A 64 KiB buffer on the stack for the fallback path.
        char buffer[1 << 16];
        // pread and pwrite take explicit offsets, so the descriptors' own positions, which
        // copyFileContents moves with lseek, are left alone.
        const ssize_t n = pread(in, buffer, size_t(std::min<off_t>(length, sizeof buffer)), inOffset);
        if (n == 0)
            return 0;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // pwrite may write fewer bytes than asked; the rest is written from where it stopped.
        for (ssize_t done = 0; done < n;) {
            const ssize_t w = pwrite(out, buffer + done, static_cast<size_t>(n - done), outOffset);
            if (w < 0) {
                if (errno == EINTR)
                    continue;
                return errno;
            }
            done += w;
            outOffset += w;
        }
        inOffset += n;
        length -= n;
    }
    return 0;
}

// Copies the data of the regular file `in` into the empty `out`. Only the
// parts that hold data are copied: the holes of a sparse file (a disk image,
// a database) stay holes, so the copy takes the space the original takes
// (copy_file_range alone fills them on most file systems).
int copyFileContents(int in, int out)
{
    // Walks the runs of data: for a 10 MiB file with data only at 0–1 MiB and 5–6 MiB, it copies
    // those two ranges, then SEEK_DATA past 6 MiB fails with ENXIO and ftruncate restores the
    // length, leaving a 4 MiB hole at the end.
    bool useCopyRange = true;
    off_t offset = 0;
    for (;;) {
        off_t data = lseek(in, offset, SEEK_DATA);
        off_t hole = 0;
        if (data < 0 && errno == ENXIO)
            break; // nothing but a hole from here to the end
        // SEEK_HOLE finds where this run of data ends; the end of the file counts as a hole.
        if (data >= 0) {
            hole = lseek(in, data, SEEK_HOLE);
        } else if (errno == EINVAL || errno == EOPNOTSUPP) {
            // No holes known here: all the rest is data.
            data = offset;
            hole = lseek(in, 0, SEEK_END);
        }
        // Any other lseek failure ends the copy with its errno.
        if (data < 0 || hole < 0)
            return errno;
        // An empty run means the data ran out, as when the fallback starts at the end of the file.
        if (hole <= data)
            break;
        if (int result = copyRange(in, out, data, hole - data, &useCopyRange))
            return result;
        offset = hole;
    }
    // The length, with the hole at the end where the file ends in one.
    const off_t end = lseek(in, 0, SEEK_END);
    if (end < 0)
        return errno;
    // out was empty and was written only at data offsets, so setting its length leaves the skipped
    // ranges unwritten.
    return ftruncate(out, end) == 0 ? 0 : errno;
}

// Declared ahead because copyChildren and copyNode call each other.
int copyNode(const QByteArray& from, const QByteArray& to, bool* created);

// Copies a folder's entries, a wide folder's shared among the global queue's
// threads; the first failure stops further entries from starting and is the
// result once the entries under way have ended.
int copyChildren(const QByteArray& from, const QByteArray& to, const std::vector<QByteArray>& names)
{
    // A thread for every 32 entries, up to 8: a narrow folder is not worth
    // handing out, and folders below a wide one share the threads left.
    constexpr std::size_t kEntriesPerThread = 32;
    constexpr std::size_t kMostThreads = 8;
    std::atomic<int> failure {0};
    // Example: 10 entries give width 1, so the calling thread copies them alone; 100 give 4; 1000
    // give 8. concurrentPerform also caps the width at the core count.
    DispatchQueue::concurrentPerform(
        names.size(),
        [&](std::size_t i) {
            // Entries not yet started once another one has failed are skipped.
            if (failure.load() != 0)
                return;
            // The child's flag is unused here: on a failure the caller removes the whole copy the
            // top-level call made.
            bool childCreated = false;
            if (int result = copyNode(from + '/' + names[i], to + '/' + names[i], &childCreated)) {
                int none = 0;
                // Keeps the first errno; later failures leave it as it is, because the exchange
                // succeeds only from 0.
                failure.compare_exchange_strong(none, result);
            }
        },
        std::min(names.size() / kEntriesPerThread + 1, kMostThreads));
    return failure.load();
}

// Copies one item. *created tells whether the destination was made (so a
// failure can clean up what this copy made, and only that).
int copyNode(const QByteArray& from, const QByteArray& to, bool* created)
{
    *created = false;
    struct stat st = {};
    // lstat, so a symlink is copied as a link rather than as what it points to.
    if (lstat(from.constData(), &st) != 0)
        return errno;
    // The access and modification times, set on the copy last because writing into it changes
    // them.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};

    if (S_ISLNK(st.st_mode)) {
        // readlink writes no terminating NUL and cuts a long target short, so a result that fills
        // the buffer is retried with twice the room: st_size 10 gives 11 bytes, and a 10-byte read
        // ends the loop; a reported size of 0 starts at 256.
        QByteArray target(st.st_size > 0 ? st.st_size + 1 : 256, '\0');
        for (;;) {
            ssize_t n = readlink(from.constData(), target.data(), static_cast<size_t>(target.size()));
            if (n < 0)
                return errno;
            if (n < target.size()) {
                // QByteArray keeps a NUL after its data, so the truncated target can go to
                // symlink() as it is.
                target.truncate(n);
                break;
            }
            target.resize(target.size() * 2);
        }
        if (symlink(target.constData(), to.constData()) != 0)
            return errno;
        *created = true;
        // AT_SYMLINK_NOFOLLOW sets the link's own times; a failure here is ignored.
        utimensat(AT_FDCWD, to.constData(), times, AT_SYMLINK_NOFOLLOW);
        return 0;
    }

    if (S_ISREG(st.st_mode)) {
        // O_NOFOLLOW: if a symlink replaced the file after the lstat, the open fails instead of
        // copying its target.
        int in = open(from.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (in < 0)
            return errno;
        FileDescriptor inCloser(in);
        // O_EXCL never opens an existing file, and mode 0600 keeps the file owner-only until
        // fchmod gives it the source's bits, setuid, setgid and sticky included.
        int out = open(to.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (out < 0)
            return errno;
        *created = true;
        int result = copyFileContents(in, out);
        if (result == 0 && fchmod(out, st.st_mode & 07777) != 0)
            result = errno;
        if (result == 0 && futimens(out, times) != 0)
            result = errno;
        // A failing close can report a write error the kernel delivered late, so it counts when
        // nothing failed before it.
        if (close(out) != 0 && result == 0)
            result = errno;
        return result;
    }

    if (S_ISDIR(st.st_mode)) {
        // Made owner-writable first so a read-only source folder can be filled.
        if (mkdir(to.constData(), 0700) != 0)
            return errno;
        *created = true;
        // The names are read through the source folder, opened without following a symlink.
        int fd = open(from.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return errno;
        FileDescriptor closer(fd);
        std::vector<QByteArray> names;
        if (!readNames(fd, &names))
            return errno;
        if (int result = copyChildren(from, to, names))
            return result;
        // The source's mode is applied only after the children are in, so a read-only mode does
        // not block them; the times come last because adding entries changes the folder's
        // modification time.
        if (chmod(to.constData(), st.st_mode & 07777) != 0)
            return errno;
        utimensat(AT_FDCWD, to.constData(), times, 0);
        return 0;
    }

    // errorFromErrno tells ENOTSUP as “it is not a file or folder”.
    return ENOTSUP; // sockets, devices and pipes are not documents
}

} // namespace

QString FileManager::errorDomain()
{
    return QStringLiteral("FileManager");
}

// Picks the code and the reason by errno; Read gets the read codes where they exist. Example:
// EACCES while reading /x/Notes gives ReadPermissionDenied and “Notes” couldn’t be opened because
// you don’t have permission to access it.
Error FileManager::errorFromErrno(int errnoValue, Operation operation, const QString& path)
{
    const QString name = displayName(path);
    const QString what = verb(operation);
    const bool reading = operation == Operation::Read;
    auto make = [&](ErrorCode code, const QString& reason) {
        return Error {code,
            reason.isEmpty() ? QStringLiteral("“%1” couldn’t be %2.").arg(name, what)
                             : QStringLiteral("“%1” couldn’t be %2 because %3.").arg(name, what, reason)};
    };
    switch (errnoValue) {
    case EEXIST:
    case ENOTEMPTY:
        // ENOTEMPTY is told the same as EEXIST, as an item already there.
        return make(FileExists, QStringLiteral("an item with the same name already exists"));
    case ENOENT:
        return make(NoSuchFile, QStringLiteral("there is no such file"));
    case EACCES:
    case EPERM:
        return make(reading ? ReadPermissionDenied : PermissionDenied,
            QStringLiteral("you don’t have permission to access it"));
    case ENOSPC:
    case EDQUOT:
        return make(OutOfSpace, QStringLiteral("there isn’t enough space"));
    case EROFS:
        return make(ReadOnlyVolume, QStringLiteral("the volume is read only"));
    case ENAMETOOLONG:
        return make(InvalidName, QStringLiteral("the name is too long"));
    case ENOTDIR:
        return make(reading ? ReadFailed : WriteFailed, QStringLiteral("a part of its path is not a folder"));
    case EINVAL:
        // EINVAL is told as a folder placed inside itself, the case copyItemFor reports with it.
        return make(WriteFailed, QStringLiteral("it can’t be placed inside itself"));
    case ENOTSUP:
        return make(WriteFailed, QStringLiteral("it is not a file or folder"));
    default:
        // Any other errno uses the system's own text as the reason.
        return make(reading ? ReadFailed : WriteFailed, QString::fromLocal8Bit(std::strerror(errnoValue)));
    }
}

bool FileManager::fileExists(const QString& path, bool* isDirectory)
{
    if (isDirectory)
        *isDirectory = false;
    if (path.isEmpty() || path.contains(QChar(0)))
        return false;
    struct stat st = {};
    // lstat, so a dangling symlink exists, and a symlink to a folder is no directory.
    if (lstat(encoded(path).constData(), &st) != 0)
        return false;
    if (isDirectory)
        *isDirectory = S_ISDIR(st.st_mode);
    return true;
}

bool FileManager::createDirectory(const QString& path, bool withIntermediates, Error* error)
{
    if (!checkPath(path, Operation::Create, error))
        return false;
    const QByteArray target = encoded(path);
    // Mode 0777 is narrowed by the process's creation mask.
    if (mkdir(target.constData(), 0777) == 0)
        return true;
    int err = errno;
    // Without intermediates, an existing folder is an error too.
    if (!withIntermediates)
        return failErrno(error, err, Operation::Create, path);
    struct stat st = {};
    // stat follows symlinks, so a symlink to a folder also counts as already made.
    if (err == EEXIST && stat(target.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return true;
    if (err != ENOENT)
        return failErrno(error, err, Operation::Create, path);

    const QString parent = Paths::deletingLastComponent(path);
    // Stops when no shorter parent remains, so the recursion ends at the root.
    if (parent == path || parent.isEmpty())
        return failErrno(error, err, Operation::Create, path);
    // Example: with /a present, /a/b/c fails with ENOENT, /a/b is made, and /a/b/c is then made on
    // the retry.
    if (!createDirectory(parent, true, error))
        return false;
    if (mkdir(target.constData(), 0777) == 0)
        return true;
    err = errno;
    if (err == EEXIST && stat(target.constData(), &st) == 0 && S_ISDIR(st.st_mode))
        return true; // made by someone else meanwhile
    return failErrno(error, err, Operation::Create, path);
}

bool FileManager::copyItem(const QString& from, const QString& to, Error* error)
{
    return copyItemFor(Operation::Copy, from, to, error);
}

// Needs from to exist and to not to exist, both checked without following symlinks.
bool FileManager::copyItemFor(Operation operation, const QString& from, const QString& to, Error* error)
{
    if (!checkPath(from, operation, error) || !checkPath(to, operation, error))
        return false;
    bool fromIsDirectory = false;
    if (!fileExists(from, &fromIsDirectory))
        return failErrno(error, ENOENT, operation, from);
    if (fileExists(to))
        return failErrno(error, EEXIST, operation, from);
    if (fromIsDirectory) {
        // A folder copied into itself would grow forever.
        auto source = Paths::canonicalPath(from);
        auto parent = Paths::canonicalPath(Paths::deletingLastComponent(to));
        // Canonical paths, so another spelling of the same folder, through a symlink for one, is
        // caught too.
        if (source && parent && Paths::isInside(*parent, *source))
            return failErrno(error, EINVAL, operation, from);
    }
    // Made whole under a hidden name beside the target, then renamed: a copy
    // cut short (a kill, a full disk) leaves nothing under the user's name.
    const QString temporary = HiddenTemporary::pathBeside(to, QStringLiteral("part"));
    bool created = false;
    int result = copyNode(encoded(from), encoded(temporary), &created);
    if (result == 0) {
        const QByteArray target = encoded(to);
        // RENAME_NOREPLACE fails with EEXIST if something took the name since the check, so
        // nothing is replaced.
        if (renameat2(
                AT_FDCWD, encoded(temporary).constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE)
            == 0)
            return true;
        int err = errno;
        // These errors mean the file system lacks the no-replace flag.
        if ((err == EINVAL || err == ENOSYS || err == EOPNOTSUPP)
            && moveItemWithoutNoReplaceRename(temporary, to))
            return true;
        removeItem(temporary);
        // After a failed fallback, an item now at the target is reported as EEXIST, whatever the
        // first error was.
        if (fileExists(to))
            err = EEXIST;
        return failErrno(error, err, Operation::Copy, from);
    }
    // Only a temporary this copy made is removed, never an item someone else put under that name.
    if (created)
        removeItem(temporary);
    qCWarning(lcFoundation) << "copy failed:" << std::strerror(result);
    return failErrno(error, result, operation, from);
}

bool FileManager::moveItem(const QString& from, const QString& to, Error* error)
{
    if (!checkPath(from, Operation::Move, error) || !checkPath(to, Operation::Move, error))
        return false;
    const QByteArray source = encoded(from);
    const QByteArray target = encoded(to);
    // As in copying, RENAME_NOREPLACE never replaces an item at the target.
    if (renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0)
        return true;
    const int err = errno;
    if (err == EXDEV) {
        // A copy and a delete, told as the move the user asked for. The
        // copy is on the disk before the source goes: a power cut between
        // the two must not lose both.
        if (!copyItemFor(Operation::Move, from, to, error))
            return false;
        if (!DiskSync::syncTree(to)) {
            // syncTree leaves its failure in errno; it is read before removeItem can change it,
            // and the source stays.
            const int syncError = errno;
            removeItem(to);
            return failErrno(error, syncError, Operation::Move, from);
        }
        // Only then is the source removed; if that fails, both items remain and the error is
        // reported.
        return removeItem(from, error);
    }
    if (err == EINVAL || err == ENOSYS || err == EOPNOTSUPP)
        return moveItemWithoutNoReplaceRename(from, to, error);
    return failErrno(error, err, Operation::Move, from);
}

bool FileManager::moveItemWithoutNoReplaceRename(const QString& from, const QString& to, Error* error)
{
    if (!checkPath(from, Operation::Move, error) || !checkPath(to, Operation::Move, error))
        return false;
    const QByteArray source = encoded(from);
    const QByteArray target = encoded(to);
    // lstat, so a symlink is moved as itself.
    struct stat st = {};
    if (lstat(source.constData(), &st) != 0)
        return failErrno(error, errno, Operation::Move, from);

    if (!S_ISDIR(st.st_mode)) {
        // A hard link claims the new name atomically and fails when it is taken.
        if (link(source.constData(), target.constData()) == 0) {
            // Both names now refer to one file; unlinking the source completes the move.
            if (unlink(source.constData()) == 0)
                return true;
            const int err = errno;
            // The new link is undone, so the file keeps only its old name.
            unlink(target.constData());
            return failErrno(error, err, Operation::Move, from);
        }
        // Other link failures, such as a file system without hard links, fall through to the
        // placeholder.
        if (errno == EEXIST)
            return failErrno(error, EEXIST, Operation::Move, from);
    }

    // Claim the name with a placeholder of our own, then rename over it.
    const bool folder = S_ISDIR(st.st_mode);
    if (folder) {
        if (mkdir(target.constData(), 0700) != 0)
            return failErrno(error, errno, Operation::Move, from);
    } else {
        int fd = open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            return failErrno(error, errno, Operation::Move, from);
        close(fd);
    }
    // rename replaces the placeholder: an empty folder with a folder, a file with a file.
    if (std::rename(source.constData(), target.constData()) == 0)
        return true;
    const int err = errno;
    // On a failure the placeholder is removed, so the name is free again.
    if (folder)
        rmdir(target.constData());
    else
        unlink(target.constData());
    return failErrno(error, err, Operation::Move, from);
}

bool FileManager::removeItem(const QString& path, Error* error)
{
    if (!checkPath(path, Operation::Remove, error))
        return false;
    QString cleaned = path;
    // Trailing slashes go first, so the last component is the item: /tmp/x// becomes /tmp/x and
    // removes x.
    while (cleaned.size() > 1 && cleaned.endsWith(QLatin1Char('/')))
        cleaned.chop(1);
    const QString name = Paths::lastComponent(cleaned);
    // Refuses the root, and names that stand for a folder itself or its parent.
    if (cleaned == QLatin1String("/") || name == QLatin1String(".") || name == QLatin1String(".."))
        return invalidName(error, Operation::Remove, path);
    if (!fileExists(cleaned))
        return failErrno(error, ENOENT, Operation::Remove, path);

    int parent = open(
        encoded(Paths::deletingLastComponent(cleaned)).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return failErrno(error, errno, Operation::Remove, path);
    FileDescriptor closer(parent);
    // removeAt works on the name inside the open parent, so a symlink here is removed itself, not
    // its target.
    if (int result = removeAt(parent, encoded(name)))
        return failErrno(error, result, Operation::Remove, path);
    return true;
}

bool FileManager::setModificationDate(const QString& path, const QDateTime& date, Error* error)
{
    if (!checkPath(path, Operation::Write, error))
        return false;
    if (!date.isValid())
        return fail(error, WriteFailed,
            QStringLiteral("“%1” couldn’t be changed because the date is not valid.").arg(displayName(path)));
    struct timespec times[2];
    times[0].tv_sec = 0;
    // UTIME_OMIT leaves the access time as it is; only the modification time changes, following
    // symlinks.
    times[0].tv_nsec = UTIME_OMIT;
    times[1] = toTimespec(date);
    if (utimensat(AT_FDCWD, encoded(path).constData(), times, 0) != 0)
        return failErrno(error, errno, Operation::Write, path);
    return true;
}

std::optional<QDateTime> FileManager::modificationDate(const QString& path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return std::nullopt;
    struct stat st = {};
    if (stat(encoded(path).constData(), &st) != 0)
        return std::nullopt;
    // Nanoseconds are cut to milliseconds: 1 s and 999999999 ns give 1999 ms.
    qint64 ms = qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
    return QDateTime::fromMSecsSinceEpoch(ms);
}

unsigned FileManager::creationMask()
{
    // Since Linux 4.7 the kernel tells it; umask() itself can only be read by
    // setting it, which would race with threads creating files.
    // (A file of /proc tells no size: it is read whole, never tested for its end.)
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            // Example: “Umask:\t0022” leaves “0022” after the label, read in base 8 as 022.
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const unsigned mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mask & 0777;
            }
        }
    }
    // 022 when the line is missing or can't be read.
    return 022;
}

QStringList FileManager::contentsOfDirectory(const QString& path, Error* error)
{
    if (path.isEmpty() || path.contains(QChar(0))) {
        invalidName(error, Operation::Read, path);
        return {};
    }
    // No O_NOFOLLOW: a symlink at the path itself is listed through, as its folder.
    int fd = open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        failErrno(error, errno, Operation::Read, path);
        return {};
    }
    FileDescriptor closer(fd);
    std::vector<QByteArray> names;
    if (!readNames(fd, &names)) {
        failErrno(error, errno, Operation::Read, path);
        return {};
    }
    QStringList result;
    result.reserve(static_cast<qsizetype>(names.size()));
    // Names come in readdir order, without . and .., each decoded from the file system's bytes.
    for (const QByteArray& name : names)
        result.append(Paths::decodeName(name));
    return result;
}

namespace {
// Depth first: each name comes before its folder's contents, as relative paths joined with '/'.
// Symlinks are listed but not entered, and a folder that can't be read or opened is skipped
// without a word.
void collectSubpaths(int dirFd, const QString& prefix, QStringList* out)
{
    std::vector<QByteArray> names;
    if (!readNames(dirFd, &names))
        return;
    for (const QByteArray& name : names) {
        const QString relative = prefix + Paths::decodeName(name);
        out->append(relative);
        struct stat st = {};
        if (fstatat(dirFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(st.st_mode))
            continue;
        int child = openFolderAt(dirFd, name.constData());
        if (child < 0)
            continue;
        FileDescriptor closer(child);
        collectSubpaths(child, relative + QLatin1Char('/'), out);
    }
}
} // namespace

// Empty when the folder can't be opened, with no error reported.
QStringList FileManager::subpathsOfDirectory(const QString& path)
{
    if (path.isEmpty() || path.contains(QChar(0)))
        return {};
    int fd = open(encoded(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return {};
    FileDescriptor closer(fd);
    QStringList result;
    collectSubpaths(fd, QString(), &result);
    return result;
}

} // namespace platform
