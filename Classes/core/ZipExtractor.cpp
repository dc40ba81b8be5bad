#include "ZipExtractor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QStringList>

#include <minizip/unzip.h>

#include "foundation/FileDescriptor.h"
#include "foundation/HiddenTemporary.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/TextDecoding.h"

namespace {

enum ErrorCode { OpenFailed = 1, ReadFailed = 2, WriteFailed = 3, BadEntry = 5, NoSpace = 6, Oversized = 7 };
QString errorDomainOf(ErrorCode)
{
    return ZipExtractor::errorDomain();
}
constexpr int kPieceSize = 4096;
// The longest name a Linux file system takes for one item.
constexpr qsizetype kNameMaxBytes = NAME_MAX;
// Bit 0 of an entry's general purpose flags marks it encrypted.
constexpr uLong kEncryptedFlag = 0x1;

using Fd = platform::FileDescriptor;

// The parts of an entry name, without the empty and "." ones ("./a", "a//b").
QStringList nameParts(const QString& name)
{
    QStringList parts = name.split(QLatin1Char('/'));
    parts.removeIf([](const QString& part) { return part.isEmpty() || part == QLatin1String("."); });
    return parts;
}

// The parts of an entry name below the destination, or nothing when the
// name is absolute, climbs with ".." or leads out through a symlink.
std::optional<QStringList> entryParts(const QString& destination, const QString& name)
{
    if (name.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QStringList parts = nameParts(name);
    if (!platform::Paths::confine(destination, parts.join(QLatin1Char('/'))))
        return std::nullopt;
    return parts;
}

// Whether an item that is neither a folder nor a link holds the name of one
// of the folders `parts` lead through (all but the last part) below `root`.
bool folderNameTaken(int root, const QStringList& parts)
{
    QString path;
    for (qsizetype i = 0; i + 1 < parts.size(); ++i) {
        path += (i ? QStringLiteral("/") : QString()) + parts[i];
        struct stat st = {};
        if (::fstatat(root, QFile::encodeName(path).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return false;
        if (!S_ISDIR(st.st_mode))
            return !S_ISLNK(st.st_mode);
    }
    return false;
}

// Walks (making what is missing) the folders of `parts` below `root` without
// following symlinks, so nothing can lead out of the destination.
Fd openFolders(int root, const QStringList& parts)
{
    Fd current(::fcntl(root, F_DUPFD_CLOEXEC, 0));
    for (const QString& part : parts) {
        const QByteArray name = QFile::encodeName(part);
        if (::mkdirat(current.get(), name.constData(), 0755) != 0 && errno != EEXIST)
            return Fd();
        Fd next(::openat(current.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.valid())
            return Fd();
        current = std::move(next);
    }
    return current;
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= size_t(written);
    }
    return true;
}

void setModificationTime(int fd, const tm_unz& date)
{
    const QDateTime local(QDate(int(date.tm_year), int(date.tm_mon) + 1, int(date.tm_mday)),
        QTime(int(date.tm_hour), int(date.tm_min), int(date.tm_sec)));
    struct timespec times[2] {};
    times[0].tv_nsec = UTIME_OMIT;
    times[1].tv_sec = local.isValid() ? local.toSecsSinceEpoch() : 0;
    if (!local.isValid() || ::futimens(fd, times) != 0)
        qCWarning(lcCore) << "Failed to set attributes";
}

class Extraction
{
public:
    Extraction(unzFile zip, const QString& destination, int root, platform::Error* error)
        : m_zip(zip)
        , m_destination(destination)
        , m_root(root)
        , m_error(error)
    {
    }

    // False when the extraction must stop.
    bool extractCurrent()
    {
        unz_file_info64 info {};
        char* buffer = m_nameBuffer.data();
        if (unzGetCurrentFileInfo64(
                m_zip, &info, buffer, uLong(m_nameBuffer.size() - 1), nullptr, 0, nullptr, 0)
            != UNZ_OK)
            return fail(BadEntry, QStringLiteral("An entry of the archive couldn’t be read."));
        // The name as a zero-terminated string.
        buffer[qMin<size_t>(info.size_filename, m_nameBuffer.size() - 1)] = '\0';
        const QByteArray rawName(buffer, qsizetype(qstrnlen(buffer, m_nameBuffer.size())));

        QString name = ZipExtractor::decodeEntryName(rawName);
        name.replace(QLatin1Char('\\'), QLatin1Char('/'));
        const bool isFolder = name.endsWith(QLatin1Char('/'));
        // What can't be made here is told, unless it points outside anyway.
        const QStringList lexical = nameParts(name);
        const bool climbs = name.startsWith(QLatin1Char('/')) || lexical.contains(QStringLiteral(".."));
        if (!climbs) {
            if (std::any_of(lexical.cbegin(), lexical.cend(),
                    [](const QString& part) { return QFile::encodeName(part).size() > kNameMaxBytes; }))
                return leaveOut(name, ZipExtractor::Omission::NameTooLong);
            if (!isFolder && (info.flag & kEncryptedFlag))
                return leaveOut(name, ZipExtractor::Omission::Encrypted);
        }
        std::optional<QStringList> parts = entryParts(m_destination, name);
        if (!parts || (!isFolder && parts->isEmpty())) {
            if (!climbs && folderNameTaken(m_root, lexical))
                return leaveOut(name, ZipExtractor::Omission::NameTaken);
            qCWarning(lcCore) << "skipped an entry outside the destination:" << name;
            return true;
        }
        const QString fileName = isFolder ? QString() : parts->takeLast();
        const Fd folder = openFolders(m_root, *parts);
        if (!folder.valid()) {
            // A file (or a link, never followed) holds a folder's name.
            if (errno == ENOTDIR || errno == ELOOP || errno == EEXIST)
                return leaveOut(name, ZipExtractor::Omission::NameTaken);
            return fail(WriteFailed,
                QStringLiteral("The folder for “%1” couldn’t be made: %2.")
                    .arg(name, QString::fromLocal8Bit(std::strerror(errno))));
        }
        if (isFolder)
            return true;
        return extractFile(folder.get(), fileName, info, name);
    }

    bool failed() const { return m_failed; }
    const ZipExtractor::Outcome& outcome() const { return m_outcome; }

    // Keeps the first failure for the caller; the extraction goes on.
    void report(ErrorCode code, const QString& description)
    {
        qCWarning(lcCore).noquote() << description;
        if (!m_failed)
            platform::fail(m_error, code, description);
        m_failed = true;
    }

private:
    bool extractFile(int folder, const QString& fileName, const unz_file_info64& info, const QString& name)
    {
        const QByteArray target = QFile::encodeName(fileName);
        struct stat existing;
        if (::fstatat(folder, target.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            // Existing files are never replaced.
            ++m_outcome.kept;
            qCDebug(lcCore) << "not extracted:" << name << "exists";
            return true;
        }
        // Written whole under a hidden name, then named: an extraction cut
        // short leaves no part of a file under its name. The hidden file is
        // made in the destination itself, whatever folder the entry goes
        // to, so that the sweep of the folder the user is shown finds what
        // a kill left.
        const QByteArray temporary = QFile::encodeName(platform::Paths::lastComponent(
            platform::HiddenTemporary::pathBeside(QStringLiteral("/") + fileName, QStringLiteral("part"))));
        Fd file(::openat(
            m_root, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!file.valid()) {
            if (errno == ENAMETOOLONG)
                return leaveOut(name, ZipExtractor::Omission::NameTooLong);
            return fail(WriteFailed,
                QStringLiteral("The file “%1” couldn’t be written: %2.")
                    .arg(name, QString::fromLocal8Bit(std::strerror(errno))));
        }
        if (unzOpenCurrentFile(m_zip) != UNZ_OK) {
            ::unlinkat(m_root, temporary.constData(), 0);
            return fail(BadEntry, QStringLiteral("The entry “%1” couldn’t be opened.").arg(name));
        }
        char piece[kPieceSize];
        quint64 written = 0;
        int readResult = 0;
        int writeErrno = 0;
        bool oversized = false;
        for (;;) {
            readResult = unzReadCurrentFile(m_zip, piece, kPieceSize);
            if (readResult <= 0)
                break;
            // What the free space was checked against is the declared size.
            written += quint64(readResult);
            if (written > info.uncompressed_size) {
                oversized = true;
                break;
            }
            if (!writeAll(file.get(), piece, size_t(readResult))) {
                writeErrno = errno ? errno : EIO;
                break;
            }
        }
        // Closing checks the checksum of a completely read entry.
        const int closed = unzCloseCurrentFile(m_zip);
        if (oversized || writeErrno != 0) {
            // Either fills the disk for nothing: the extraction ends here.
            ::unlinkat(m_root, temporary.constData(), 0);
            if (oversized)
                return fail(Oversized,
                    QStringLiteral("The entry “%1” holds more than the archive declares; unzipping stopped.")
                        .arg(name));
            return fail(WriteFailed,
                QStringLiteral("The file “%1” couldn’t be written: %2. Unzipping stopped.")
                    .arg(name, QString::fromLocal8Bit(std::strerror(writeErrno))));
        }
        if (readResult < 0 || closed != UNZ_OK) {
            ::unlinkat(m_root, temporary.constData(), 0);
            report(ReadFailed, QStringLiteral("The entry “%1” of the archive is damaged.").arg(name));
            return true;
        }
        setModificationTime(file.get(), info.tmu_date);
        if (!giveName(m_root, temporary, folder, target)) {
            const int reason = errno;
            qCDebug(lcCore) << "not extracted:" << name << std::strerror(reason);
            if (reason == EEXIST)
                ++m_outcome.kept;
            else
                m_outcome.leftOut.append(
                    {name, ZipExtractor::Omission::NotNamed, QString::fromLocal8Bit(std::strerror(reason))});
        } else {
            ++m_outcome.extracted;
        }
        return true;
    }

    bool leaveOut(const QString& name, ZipExtractor::Omission::Reason reason)
    {
        qCInfo(lcCore) << "left out:" << name << reason;
        m_outcome.leftOut.append({name, reason});
        return true;
    }

    // Renames the whole file in `from` to its name in `to` unless that is
    // taken meanwhile.
    static bool giveName(int from, const QByteArray& temporary, int to, const QByteArray& target)
    {
        if (::renameat2(from, temporary.constData(), to, target.constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            // No no-replace rename here: a hard link claims the name or fails.
            if (::linkat(from, temporary.constData(), to, target.constData(), 0) == 0) {
                ::unlinkat(from, temporary.constData(), 0);
                return true;
            }
        }
        const int err = errno;
        ::unlinkat(from, temporary.constData(), 0);
        errno = err;
        return false;
    }

    bool fail(ErrorCode code, const QString& description)
    {
        report(code, description);
        return false;
    }

    unzFile m_zip;
    QString m_destination;
    int m_root;
    platform::Error* m_error;
    bool m_failed = false;
    ZipExtractor::Outcome m_outcome;
    // Names are at most 0xffff bytes long (a 16-bit field), plus the end mark.
    std::vector<char> m_nameBuffer = std::vector<char>(0x10000);
};

// The sum of the sizes the file entries declare, saturating; encrypted ones
// are left out and take nothing.
quint64 declaredSize(unzFile zip)
{
    quint64 total = 0;
    for (int result = unzGoToFirstFile(zip); result == UNZ_OK; result = unzGoToNextFile(zip)) {
        unz_file_info64 info {};
        if (unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
            break;
        if (info.flag & kEncryptedFlag)
            continue;
        total = info.uncompressed_size > std::numeric_limits<quint64>::max() - total
            ? std::numeric_limits<quint64>::max()
            : total + info.uncompressed_size;
    }
    return total;
}

QString listed(const QStringList& names)
{
    // A few names say enough; a 300-byte one is shortened in its middle.
    constexpr int kShown = 5;
    constexpr int kNameChars = 60;
    QStringList shown;
    for (const QString& name : names.mid(0, kShown)) {
        shown << QStringLiteral("“%1”").arg(name.size() > kNameChars
                ? name.left(kNameChars / 2) + QStringLiteral("…") + name.right(kNameChars / 2)
                : name);
    }
    QString text = shown.join(QStringLiteral(", "));
    if (names.size() > kShown)
        text += QStringLiteral(" and %1 more").arg(names.size() - kShown);
    return text;
}

} // namespace

QString ZipExtractor::describeLeftOut(const QList<Omission>& leftOut)
{
    const struct
    {
        Omission::Reason reason;
        QString why;
    } reasons[] = {
        {Omission::NameTooLong, QStringLiteral("Names longer than 255 bytes cannot be made.")},
        {Omission::NameTaken, QStringLiteral("A file has the name of the folder they belong in.")},
        {Omission::Encrypted, QStringLiteral("Encrypted entries cannot be opened.")},
        {Omission::NotNamed, QStringLiteral("Their files could not be given their names (%1).")},
    };
    QStringList paragraphs;
    for (const auto& r : reasons) {
        QStringList names;
        QString detail;
        for (const Omission& omission : leftOut) {
            if (omission.reason != r.reason)
                continue;
            names << omission.name;
            if (detail.isEmpty())
                detail = omission.detail;
        }
        if (names.isEmpty())
            continue;
        const QString why = r.why.contains(QLatin1String("%1")) ? r.why.arg(detail) : r.why;
        paragraphs << QStringLiteral("%1 Left out: %2.").arg(why, listed(names));
    }
    return paragraphs.join(QStringLiteral("\n"));
}

QString ZipExtractor::errorDomain()
{
    return QStringLiteral("ZipArchive");
}

QString ZipExtractor::decodeEntryName(const QByteArray& name)
{
    if (std::optional<QString> text = platform::TextDecoding::decodeUtf8Strict(name))
        return *text;
    // Code page 437, the zip format's default name encoding.
    return platform::TextDecoding::decodeCodePage(437, name).value_or(
        platform::TextDecoding::decodeLatin1(name));
}

bool ZipExtractor::extractArchive(
    const QString& archivePath, const QString& destinationFolder, platform::Error* error, Outcome* outcome)
{
    const Fd root(::open(
        platform::Paths::encodeName(destinationFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        return platform::fail(
            error, OpenFailed, QStringLiteral("The folder “%1” couldn’t be opened.").arg(destinationFolder));
    unzFile zip = unzOpen64(platform::Paths::encodeName(archivePath).constData());
    if (!zip)
        return platform::fail(
            error, OpenFailed, QStringLiteral("The archive “%1” couldn’t be opened.").arg(archivePath));
    unz_global_info64 global {};
    if (unzGetGlobalInfo64(zip, &global) == UNZ_OK)
        qCInfo(lcCore, "%lld entries in the zip file", static_cast<long long>(global.number_entry));
    // A small archive can declare gigabytes: refused before anything is
    // written, rather than filling the disk other programs save to.
    struct statvfs space = {};
    const quint64 needed = declaredSize(zip);
    // A file system that tells no size (some FUSE mounts) is not judged.
    if (::fstatvfs(root.get(), &space) == 0 && space.f_blocks > 0) {
        const quint64 available = quint64(space.f_bavail) * quint64(space.f_frsize);
        if (needed > available) {
            unzClose(zip);
            const QLocale locale;
            return platform::fail(error, NoSpace,
                QStringLiteral("Its files need %1, but only %2 are free here.")
                    .arg(locale.formattedDataSize(qint64(qMin<quint64>(needed, INT64_MAX))),
                        locale.formattedDataSize(qint64(available))));
        }
    }

    Extraction extraction(zip, destinationFolder, root.get(), error);
    int result = unzGoToFirstFile(zip);
    while (result == UNZ_OK) {
        if (!extraction.extractCurrent())
            break;
        result = unzGoToNextFile(zip);
    }
    if (result != UNZ_OK && result != UNZ_END_OF_LIST_OF_FILE)
        extraction.report(BadEntry, QStringLiteral("The archive “%1” is damaged.").arg(archivePath));
    unzClose(zip);
    // One flush for all the files written, before the extraction is done:
    // a power cut after it must not leave them empty.
    if (extraction.outcome().extracted > 0 && ::syncfs(root.get()) != 0)
        extraction.report(WriteFailed,
            QStringLiteral("The unzipped files couldn’t be written to the disk: %1.")
                .arg(QString::fromLocal8Bit(std::strerror(errno))));
    if (outcome)
        *outcome = extraction.outcome();
    return !extraction.failed();
}
