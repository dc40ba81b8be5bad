#include "Directory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <mutex>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QFile>

#include "core/Configuration.h"
#include "core/DocumentKinds.h"
#include "foundation/FileManager.h"
#include "foundation/Paths.h"
#include "foundation/StandardLocations.h"

namespace {

// A file the folder could not write, told by what the file reported.
enum class FileWriteError : int {};
QString errorDomainOf(FileWriteError)
{
    return QStringLiteral("Directory");
}

std::mutex g_currentMutex;
QString g_currentDirectory;
bool g_currentSet = false;

const QString kSavingMark = QStringLiteral("(A Document Being Saved By");

struct Entry
{
    QString name;
    bool isDirectory; // following symlinks, as a folder listing shows them
    bool isSymlink;
};

// The names of a folder in file-system order, without "." and "..".
QList<Entry> readEntries(const QString& folder)
{
    QList<Entry> entries;
    if (folder.isEmpty())
        return entries;
    const QByteArray native = platform::Paths::encodeName(folder);
    DIR* dir = ::opendir(native.constData());
    if (!dir)
        return entries;
    while (const dirent* d = ::readdir(dir)) {
        const char* raw = d->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        Entry entry {platform::Paths::decodeName(raw), d->d_type == DT_DIR, d->d_type == DT_LNK};
        if (d->d_type == DT_UNKNOWN || d->d_type == DT_LNK) {
            const QByteArray full = native + '/' + raw;
            struct stat st;
            if (d->d_type == DT_UNKNOWN && ::lstat(full.constData(), &st) == 0)
                entry.isSymlink = S_ISLNK(st.st_mode);
            entry.isDirectory = ::stat(full.constData(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        entries.append(entry);
    }
    ::closedir(dir);
    return entries;
}

// The integer at the start of `text` as a leading integer is read: spaces
// skipped, an optional sign, digits up to the first non-digit; 0 without
// digits. Saturates instead of overflowing.
qint64 leadingInteger(const QString& text)
{
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('+') || text.at(i) == QLatin1Char('-'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 value = 0;
    for (; i < text.size() && text.at(i) >= QLatin1Char('0') && text.at(i) <= QLatin1Char('9'); ++i) {
        const int digit = text.at(i).unicode() - '0';
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return negative ? std::numeric_limits<qint64>::min() : std::numeric_limits<qint64>::max();
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

// The next candidate after `name`: "Report.txt" → "Report 1.txt",
// "Report 3.txt" → "Report 4.txt".
QString nextCandidate(const QString& name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot >= 0 ? name.mid(dot + 1) : QString();
    const QString stem = dot >= 0 ? name.left(dot) : name;
    const qsizetype space = stem.lastIndexOf(QLatin1Char(' '));
    const qint64 number = space >= 0 ? leadingInteger(stem.mid(space + 1)) : 0;
    auto format = [&extension](const QString& base, qint64 n) {
        return Directory::fittedName(
            base, QLatin1Char(' ') + QString::number(n) + QLatin1Char('.') + extension);
    };
    if (number < 1)
        return format(stem, 1);
    if (number == std::numeric_limits<qint64>::max())
        return format(stem, 1); // cannot count higher: start a new number after it
    return format(stem.left(space), number + 1);
}

bool existsAt(const QString& folder, const QString& name)
{
    const QString path = platform::Paths::join(folder, name);
    return !path.isEmpty() && platform::FileManager::fileExists(path);
}

QString uniqueNameIn(const QString& folder, const QString& name)
{
    if (!existsAt(folder, name))
        return name;
    QString candidate = nextCandidate(name);
    while (existsAt(folder, candidate))
        candidate = nextCandidate(candidate);
    return candidate;
}

bool isFolderNoFollow(const QString& path)
{
    struct stat st;
    return ::lstat(platform::Paths::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

void collectFolders(const QString& home, bool skipSaving, QStringList& out)
{
    if (home.isEmpty())
        return;
    const QStringList relative = platform::FileManager::subpathsOfDirectory(home);
    for (const QString& sub : relative) {
        if (skipSaving && sub.contains(kSavingMark))
            continue;
        const QString full = platform::Paths::join(home, sub);
        if (isFolderNoFollow(full))
            out.append(full);
    }
}

// The hidden names are plain ASCII, so one test serves decoded names and
// the file system's UTF-8 bytes alike.
template <class View> bool isHiddenName(View name)
{
    if (name == QLatin1String("mraid.js"))
        return true;
    if (name.size() >= 2 && name.front() == '.')
        return true;
    return name == QLatin1String("Inbox");
}

// Folders first, each group in plain name order (UTF-16 code units, as
// QString compares case-sensitively). The names of a large folder often
// share a long beginning ("IMG_", "File "), and comparing the names in place
// reads memory all over the heap; so each name is keyed by the eight units
// that follow the beginning its group shares, the keys are sorted in one
// flat array and only names with equal keys are compared further.
QList<File> sortedFoldersFirst(QList<File>& items)
{
    struct Key
    {
        quint64 high;
        quint64 low;
        qsizetype index;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(items.size()));
    const auto sortGroup = [&items, &keys](bool directories) {
        const size_t begin = keys.size();
        const File* first = nullptr;
        qsizetype shared = 0;
        for (const File& item : std::as_const(items)) {
            if (item.isDirectory() != directories)
                continue;
            const QStringView name = item.filenameView();
            if (!first) {
                first = &item;
                shared = name.size();
            }
            const QStringView start = first->filenameView().first(std::min(shared, name.size()));
            shared = std::mismatch(start.begin(), start.end(), name.begin()).first - start.begin();
        }
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (items.at(i).isDirectory() != directories)
                continue;
            // A name never holds a NUL, so the zeros that pad a short name
            // order it before every longer name that begins like it.
            const QStringView name = items.at(i).filenameView();
            const auto unitAt
                = [&name](qsizetype j) -> quint64 { return j < name.size() ? name[j].unicode() : 0; };
            quint64 high = 0;
            quint64 low = 0;
            for (qsizetype j = shared; j < shared + 4; ++j) {
                high = high << 16 | unitAt(j);
                low = low << 16 | unitAt(j + 4);
            }
            keys.push_back({high, low, i});
        }
        const qsizetype keyed = shared + 8;
        const auto rest = [&items, keyed](qsizetype index) {
            const QStringView name = items.at(index).filenameView();
            return name.size() > keyed ? name.sliced(keyed) : QStringView();
        };
        std::sort(keys.begin() + begin, keys.end(), [&rest](const Key& a, const Key& b) {
            if (a.high != b.high)
                return a.high < b.high;
            if (a.low != b.low)
                return a.low < b.low;
            return rest(a.index).compare(rest(b.index), Qt::CaseSensitive) < 0;
        });
    };
    sortGroup(true);
    sortGroup(false);
    QList<File> sorted;
    sorted.reserve(items.size());
    for (const Key& key : keys)
        sorted.append(std::move(items[key.index]));
    return sorted;
}

} // namespace

QString Directory::localHomeDirectory()
{
    return platform::StandardLocations::documentsFolder();
}

QString Directory::iCloudHomeDirectory()
{
    return platform::Paths::join(Configuration::current().iCloudContainerUrl(), QStringLiteral("Documents/"));
}

QString Directory::homeDirectory()
{
    return Configuration::current().useICloud() ? iCloudHomeDirectory() : localHomeDirectory();
}

QString Directory::downloadsDirectory()
{
    return platform::Paths::join(homeDirectory(), QStringLiteral("Downloads"));
}

QString Directory::currentDirectory()
{
    {
        std::lock_guard lock(g_currentMutex);
        if (g_currentSet)
            return g_currentDirectory;
    }
    reset();
    std::lock_guard lock(g_currentMutex);
    return g_currentDirectory;
}

void Directory::setCurrentDirectory(const QString& path)
{
    std::lock_guard lock(g_currentMutex);
    g_currentDirectory = path;
    g_currentSet = true;
}

void Directory::reset()
{
    setCurrentDirectory(homeDirectory());
}

bool Directory::isFileHidden(const QString& name)
{
    return isFileHidden(QStringView(name));
}

bool Directory::isValidFilename(const QString& name)
{
    return !name.isEmpty() && !name.startsWith(QLatin1Char('.')) && !name.contains(QLatin1Char('/'))
        && !name.contains(QChar(0));
}

bool Directory::isFileHidden(QStringView name)
{
    return isHiddenName(name);
}

bool Directory::isEncodedFileHidden(QByteArrayView name)
{
    return isHiddenName(name);
}

QList<File> Directory::listContentsAtPath(const QString& folder, bool ignoreHiddenFiles, int* readError)
{
    if (readError)
        *readError = 0;
    if (folder.isEmpty())
        return {};
    DIR* dir = ::opendir(platform::Paths::encodeName(folder).constData());
    if (!dir) {
        if (readError)
            *readError = errno;
        return {};
    }
    const int fd = ::dirfd(dir);
    const QString prefix = folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
    QList<File> items;
    // One pass: each name is tested while still in the file system's
    // encoding and decoded straight into its item's path; a plain ASCII name
    // (nearly all of them) is widened without going through a codec.
    while (const dirent* d = ::readdir(dir)) {
        const char* raw = d->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0)))
            continue;
        const qsizetype length = qsizetype(std::strlen(raw));
        if (ignoreHiddenFiles && isEncodedFileHidden(QByteArrayView(raw, length)))
            continue;
        QString path;
        if (std::all_of(raw, raw + length, [](char c) { return uchar(c) < 0x80; })) {
            path = QString(prefix.size() + length, Qt::Uninitialized);
            QChar* out = path.data();
            std::copy(prefix.cbegin(), prefix.cend(), out);
            std::transform(raw, raw + length, out + prefix.size(), [](char c) { return QChar(uchar(c)); });
        } else {
            path = prefix + platform::Paths::decodeName(QByteArrayView(raw, length));
        }
        // A symlink lists as what it points at, as the folder shows it; one
        // that points nowhere, or an entry gone meanwhile, lists as a file.
        bool isDirectory = d->d_type == DT_DIR;
        if (d->d_type == DT_UNKNOWN || d->d_type == DT_LNK) {
            struct stat st;
            isDirectory = ::fstatat(fd, raw, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        items.emplaceBack(path, isDirectory);
    }
    ::closedir(dir);
    return sortedFoldersFirst(items);
}

QList<File> Directory::listContentsAtPath(const QString& folder, const QString& filenameLike, int* readError)
{
    QList<File> items = listContentsAtPath(folder, true, readError);
    items.removeIf([&filenameLike](const File& f) {
        return !f.localizedFilename().contains(filenameLike, Qt::CaseSensitive);
    });
    return items;
}

QStringList Directory::listFolders()
{
    QStringList folders;
    collectFolders(localHomeDirectory(), false, folders);
    if (Configuration::current().useICloud())
        collectFolders(iCloudHomeDirectory(), true, folders);
    std::sort(folders.begin(), folders.end(),
        [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
    return folders;
}

QStringList Directory::listAllItemsInPath(const QString& folder)
{
    // Depth-first in file-system order, without recursion and without
    // entering symlinks or hidden folders.
    QStringList items;
    struct Level
    {
        QString path;
        QList<Entry> entries;
        qsizetype next = 0;
    };
    QList<Level> stack;
    stack.append({folder, readEntries(folder)});
    while (!stack.isEmpty()) {
        Level& level = stack.last();
        if (level.next >= level.entries.size()) {
            stack.removeLast();
            continue;
        }
        const Entry entry = level.entries.at(level.next++);
        if (isFileHidden(entry.name))
            continue;
        const QString path = platform::Paths::join(level.path, entry.name);
        if (entry.isDirectory && !entry.isSymlink) {
            QList<Entry> children = readEntries(path);
            stack.append({path, std::move(children)});
        } else if (!entry.isDirectory) {
            items.append(path);
        }
    }
    return items;
}

QStringList Directory::listImages()
{
    return listImages(currentDirectory());
}

QStringList Directory::listImages(const QString& folder)
{
    QStringList images;
    for (const Entry& entry : readEntries(folder)) {
        const QString& name = entry.name;
        // The pictures the photo screen shows, by the one table of kinds, so
        // a camera's "IMG_0001.JPG" is one of them.
        if (name.size() > 4 && DocumentKinds::kindForName(name).action == TapAction::PhotoDocument)
            images.append(name);
    }
    std::sort(images.begin(), images.end(),
        [](const QString& a, const QString& b) { return QString::compare(a, b, Qt::CaseSensitive) < 0; });
    return images;
}

bool Directory::isPathICloud(const QString& path)
{
    if (!Configuration::current().useICloud() || path.isEmpty())
        return false;
    const QString home = iCloudHomeDirectory();
    return !home.isEmpty() && path.contains(home);
}

QString Directory::fittedName(const QString& base, const QString& suffix)
{
    const qsizetype suffixBytes = platform::Paths::encodeName(suffix).size();
    qsizetype length = base.size();
    while (
        length > 0 && platform::Paths::encodeName(base.left(length)).size() + suffixBytes > kMaxNameBytes) {
        --length;
        // Never between the halves of a surrogate pair.
        if (length > 0 && base.at(length - 1).isHighSurrogate())
            --length;
    }
    return base.left(length) + suffix;
}

QString Directory::uniqueFilenameLike(const QString& name)
{
    return uniqueNameIn(currentDirectory(), name);
}

QString Directory::uniqueFilePathLike(const QString& path)
{
    const QString folder = platform::Paths::deletingLastComponent(path);
    return platform::Paths::join(folder, uniqueNameIn(folder, platform::Paths::lastComponent(path)));
}

std::optional<QString> Directory::createUniqueFile(
    const QString& path, const QByteArray& data, platform::Error* error)
{
    // Another writer may take the free name between the look-up and the
    // create; the create-only open then fails and the next free name is tried.
    constexpr int kAttempts = 100;
    QString candidate = uniqueFilePathLike(path);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        QFile file(candidate);
        if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            if (platform::FileManager::fileExists(candidate)) {
                candidate = uniqueFilePathLike(candidate);
                continue;
            }
            platform::fail(error, FileWriteError(file.error()), file.errorString());
            return std::nullopt;
        }
        const bool written = file.write(data) == data.size() && file.flush();
        const QString reason = file.errorString();
        file.close();
        if (written && file.error() == QFileDevice::NoError)
            return candidate;
        file.remove();
        platform::fail(error, FileWriteError(QFileDevice::WriteError), reason);
        return std::nullopt;
    }
    platform::fail(
        error, FileWriteError(QFileDevice::OpenError), QStringLiteral("no free name like %1").arg(path));
    return std::nullopt;
}
