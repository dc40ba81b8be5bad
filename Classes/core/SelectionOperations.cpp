#include "SelectionOperations.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "core/CompanionFiles.h"
#include "core/Document.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Paths.h"

using namespace platform;

namespace {

constexpr qint64 kLargestNumber = qint64(1) << 53;

// The whole number the text starts with: 0 when it doesn't start with a
// digit, kLargestNumber when it is that large or larger.
qint64 leadingNumber(const QString& text)
{
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        value = std::min(value * 10 + (c.unicode() - '0'), kLargestNumber);
    }
    return value;
}

// A folder held open for renames by name.
struct FolderHandle
{
    explicit FolderHandle(const QString& path)
        : fd(::open(QFile::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC))
    {
    }
    ~FolderHandle()
    {
        if (fd >= 0)
            ::close(fd);
    }
    FolderHandle(const FolderHandle&) = delete;
    FolderHandle& operator=(const FolderHandle&) = delete;

    const int fd;
};

bool isOneComponent(const QString& name)
{
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..")
        && !name.contains(QLatin1Char('/')) && !name.contains(QChar(0));
}

// Whether the item named `name` may have companions to move along: a "csv"
// or "rta" file, or one with a thumbnail in `folderFd`.
bool mayHaveCompanions(int folderFd, const QString& name)
{
    const QString extension = Paths::pathExtension(name);
    if (extension == QLatin1String("csv") || extension == QLatin1String("rta"))
        return true;
    struct stat info
    {
    };
    const QByteArray thumbnail = QFile::encodeName(Document::thumbnailCompanionName(name));
    return ::fstatat(folderFd, thumbnail.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

QString numbered(const QString& prefix, qint64 number, const QString& extension)
{
    return QStringLiteral("%1 %2.%3").arg(prefix).arg(number).arg(extension);
}

// The next name after `stem` + extension: "Report 2" → "Report 3",
// "Report" → "Report 1".
QString nextName(const QString& stem, const QString& extension)
{
    const qsizetype space = stem.lastIndexOf(QLatin1Char(' '));
    if (space >= 0) {
        const qint64 number = leadingNumber(stem.mid(space + 1));
        // A number too large to count on gets " 1" after it, so the
        // search for a free name always moves on.
        if (number > 0 && number < kLargestNumber)
            return numbered(stem.left(space), number + 1, extension);
    }
    return numbered(stem, 1, extension);
}

bool exists(const QString& folder, const QString& name)
{
    return FileManager::fileExists(Paths::join(folder, name));
}

} // namespace

DispatchQueue& SelectionOperations::fileOperationQueue()
{
    static DispatchQueue queue(QStringLiteral("file operation queue"));
    return queue;
}

QString SelectionOperations::copyName(const QString& folder, const QString& name)
{
    const QString extension = Paths::pathExtension(name);
    QString candidate = nextName(Paths::deletingPathExtension(name), extension);
    while (exists(folder, candidate)) {
        // The candidate always ends in "." + extension, so its stem is what
        // came before that.
        const QString stem = candidate.left(candidate.size() - extension.size() - 1);
        candidate = nextName(stem, extension);
    }
    return candidate;
}

QString SelectionOperations::archiveName(const QString& folder)
{
    const QString name = QStringLiteral("Archive.zip");
    return exists(folder, name) ? copyName(folder, name) : name;
}

int SelectionOperations::copyItems(const QString& folder, const QStringList& names)
{
    int copied = 0;
    for (const QString& name : names) {
        const QString from = Paths::join(folder, name);
        const QString to = Paths::join(folder, copyName(folder, name));
        if (!FileManager::copyItem(from, to))
            continue;
        CompanionFiles::copyAlong(from, to);
        ++copied;
    }
    return copied;
}

SelectionOperations::MoveResult SelectionOperations::moveItems(
    const QString& folder, const QStringList& names, const QString& destination)
{
    MoveResult result;
    // The items are renamed between the two open folders, so that no path is
    // walked again for each one; anything that needs more (another file
    // system, a file system without the no-replace rename) takes the general
    // move.
    const FolderHandle from(folder);
    const FolderHandle to(destination);
    for (const QString& name : names) {
        const QByteArray encoded = QFile::encodeName(name);
        bool moved = false;
        if (from.fd >= 0 && to.fd >= 0 && isOneComponent(name)) {
            if (::renameat2(from.fd, encoded.constData(), to.fd, encoded.constData(), RENAME_NOREPLACE)
                == 0) {
                moved = true;
            } else if (const int err = errno;
                       err != EXDEV && err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) {
                result.error = FileManager::errorFromErrno(
                    err, FileManager::Operation::Move, Paths::join(folder, name));
                result.failed = true;
                break;
            }
        }
        if (!moved
            && !FileManager::moveItem(
                Paths::join(folder, name), Paths::join(destination, name), &result.error)) {
            result.failed = true;
            break;
        }
        if (!moved || mayHaveCompanions(from.fd, name))
            CompanionFiles::moveAlong(Paths::join(folder, name), Paths::join(destination, name));
        ++result.moved;
    }
    return result;
}

int SelectionOperations::deleteItems(const QString& folder, const QStringList& names)
{
    int failures = 0;
    for (const QString& name : names) {
        const QString path = Paths::join(folder, name);
        if (!FileManager::removeItem(path)) {
            ++failures;
            continue;
        }
        CompanionFiles::removeAlong(path);
    }
    return failures;
}
