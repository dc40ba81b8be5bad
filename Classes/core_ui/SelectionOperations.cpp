#include "SelectionOperations.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <QFile>

#include "core/CompanionFiles.h"
#include "core/Directory.h"
#include "document/Document.h"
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
        : fd(::open(Paths::encodeName(path).constData(), O_PATH | O_DIRECTORY | O_CLOEXEC))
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

// The names of the items to move as the file system takes them, one after
// another in one buffer.
class EncodedNames
{
public:
    explicit EncodedNames(const QList<QStringView>& names)
    {
        m_offsets.reserve(size_t(names.size()));
        for (const QStringView name : names)
            m_offsets.push_back(append(name));
    }

    // Item `i`'s name, or null when it is not one plain name (it takes the
    // general move).
    const char* at(qsizetype i) const
    {
        const qsizetype offset = m_offsets[size_t(i)];
        return offset < 0 ? nullptr : m_buffer.constData() + offset;
    }

private:
    // Adds the name, ended by a NUL; answers where it starts, or -1 for a
    // name that is not one plain component.
    qsizetype append(QStringView name)
    {
        if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
            return -1;
        const qsizetype start = m_buffer.size();
        if (std::all_of(name.cbegin(), name.cend(), [](QChar c) { return c.unicode() < 0x80; })) {
            m_buffer.resize(start + name.size() + 1);
            std::transform(name.cbegin(), name.cend(), m_buffer.data() + start,
                [](QChar c) { return char(c.unicode()); });
            m_buffer[start + name.size()] = '\0';
        } else {
            m_buffer.append(Paths::encodeName(name.toString()));
            m_buffer.append('\0');
        }
        if (std::strlen(m_buffer.constData() + start) != size_t(m_buffer.size() - start - 1)
            || std::memchr(m_buffer.constData() + start, '/', size_t(m_buffer.size() - start - 1))) {
            m_buffer.truncate(start);
            return -1;
        }
        return start;
    }

    QByteArray m_buffer;
    std::vector<qsizetype> m_offsets;
};

// Which moved items have a thumbnail to take along. Many items from a folder
// are answered after the renames from one read of the folder, where their
// thumbnails are then about all that is left; a few items from a large
// folder are looked up one by one.
class ThumbnailFinder
{
public:
    ThumbnailFinder(int folderFd, qsizetype items)
        : m_folderFd(folderFd)
    {
        // A folder's size is about 32 bytes an entry on the common file
        // systems, and reading an entry costs about a fifth of looking one up.
        struct stat info
        {
        };
        m_readLater = folderFd >= 0 && ::fstat(folderFd, &info) == 0 && items * 5 * 32 >= info.st_size;
    }

    // Whether the item was left to the read after the renames.
    bool readsLater() const { return m_readLater; }

    bool hasThumbnail(QStringView name) const
    {
        struct stat info
        {
        };
        const QByteArray thumbnail = Paths::encodeName(Document::thumbnailCompanionName(name.toString()));
        return ::fstatat(m_folderFd, thumbnail.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    }

    // The names whose thumbnails lie in the folder now, in order.
    QStringList owners() const
    {
        QStringList owners;
        const int fd = ::openat(m_folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* dir = fd >= 0 ? ::fdopendir(fd) : nullptr;
        if (!dir) {
            if (fd >= 0)
                ::close(fd);
            return owners;
        }
        while (const dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] != '.')
                continue;
            const QString owner = Document::thumbnailOwnerName(Paths::decodeName(entry->d_name));
            if (!owner.isEmpty())
                owners.append(owner);
        }
        ::closedir(dir);
        std::sort(owners.begin(), owners.end());
        return owners;
    }

private:
    const int m_folderFd;
    bool m_readLater = false;
};

// "prefix N.extension", the prefix shortened to fit a name's bytes.
QString numbered(const QString& prefix, qint64 number, const QString& extension)
{
    return Directory::fittedName(prefix, QStringLiteral(" %1.%2").arg(number).arg(extension));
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

int SelectionOperations::copyItems(
    const QString& folder, const QStringList& names, QList<platform::Error>* failures)
{
    int copied = 0;
    for (const QString& name : names) {
        const QString from = Paths::join(folder, name);
        const QString to = Paths::join(folder, copyName(folder, name));
        Error error;
        if (!FileManager::copyItem(from, to, &error)) {
            if (failures)
                failures->append(error);
            continue;
        }
        CompanionFiles::copyAlong(from, to);
        ++copied;
    }
    return copied;
}

SelectionOperations::MoveResult SelectionOperations::moveItems(
    const QString& folder, const QStringList& names, const QString& destination)
{
    QList<QStringView> views;
    views.reserve(names.size());
    for (const QString& name : names)
        views.append(name);
    return moveItems(folder, views, destination);
}

SelectionOperations::MoveResult SelectionOperations::moveItems(
    const QString& folder, const QList<QStringView>& names, const QString& destination)
{
    MoveResult result;
    // The items are renamed between the two open folders, so that no path is
    // walked again for each one; anything that needs more (another file
    // system, a file system without the no-replace rename) takes the general
    // move.
    const FolderHandle from(folder);
    const FolderHandle to(destination);
    const bool byName = from.fd >= 0 && to.fd >= 0;
    const EncodedNames encoded(names);
    const ThumbnailFinder thumbnails(from.fd, names.size());
    const auto moveAlong = [&](QStringView name) {
        CompanionFiles::moveAlong(
            Paths::join(folder, name.toString()), Paths::join(destination, name.toString()));
    };
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QStringView name = names.at(i);
        bool renamed = false;
        if (const char* plain = byName ? encoded.at(i) : nullptr) {
            if (::renameat2(from.fd, plain, to.fd, plain, RENAME_NOREPLACE) == 0) {
                renamed = true;
            } else if (const int err = errno;
                       err != EXDEV && err != EINVAL && err != ENOSYS && err != EOPNOTSUPP) {
                result.error = FileManager::errorFromErrno(
                    err, FileManager::Operation::Move, Paths::join(folder, name.toString()));
                result.failed = true;
                break;
            }
        }
        if (!renamed
            && !FileManager::moveItem(Paths::join(folder, name.toString()),
                Paths::join(destination, name.toString()), &result.error)) {
            result.failed = true;
            break;
        }
        if (!renamed || CompanionFiles::hasCompanionsBesidesThumbnail(name)
            || (!thumbnails.readsLater() && thumbnails.hasThumbnail(name)))
            moveAlong(name);
        ++result.moved;
    }
    if (thumbnails.readsLater()) {
        // The thumbnails the items just moved left behind.
        const QStringList owners = thumbnails.owners();
        for (qsizetype i = 0; i < result.moved && !owners.isEmpty(); ++i) {
            if (std::binary_search(owners.cbegin(), owners.cend(), names.at(i),
                    [](QStringView a, QStringView b) { return a.compare(b) < 0; }))
                moveAlong(names.at(i));
        }
    }
    return result;
}

int SelectionOperations::deleteItems(
    const QString& folder, const QStringList& names, QList<platform::Error>* failures)
{
    int failed = 0;
    for (const QString& name : names) {
        const QString path = Paths::join(folder, name);
        platform::Error error;
        if (!FileManager::removeItem(path, &error)) {
            ++failed;
            if (failures)
                failures->append(error);
            continue;
        }
        // A companion that stays holds a copy of what the user deleted.
        if (!CompanionFiles::removeAlong(path, &error)) {
            ++failed;
            if (failures)
                failures->append(error.withDescription(
                    QStringLiteral("“%1” was deleted, but a hidden file that goes with it was not: %2")
                        .arg(Paths::displayName(name), error.description)));
        }
    }
    return failed;
}
