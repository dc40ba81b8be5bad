#include "ZipExtractor.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include <QDateTime>
#include <QFile>
#include <QStringList>

#include <minizip/unzip.h>

#include "foundation/FileDescriptor.h"
#include "foundation/HiddenTemporary.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/TextDecoding.h"

namespace {

enum ErrorCode { OpenFailed = 1, ReadFailed = 2, WriteFailed = 3, BadEntry = 5 };
constexpr int kPieceSize = 4096;

using Fd = platform::FileDescriptor;

// The parts of an entry name below the destination, or nothing when the
// name is absolute, climbs with ".." or leads out through a symlink. Empty
// and "." parts ("./a", "a//b") are dropped first.
std::optional<QStringList> entryParts(const QString& destination, const QString& name)
{
    if (name.startsWith(QLatin1Char('/')))
        return std::nullopt;
    QStringList parts = name.split(QLatin1Char('/'));
    parts.removeIf([](const QString& part) { return part.isEmpty() || part == QLatin1String("."); });
    if (!platform::Paths::confine(destination, parts.join(QLatin1Char('/'))))
        return std::nullopt;
    return parts;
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
        std::optional<QStringList> parts = entryParts(m_destination, name);
        if (!parts || (!isFolder && parts->isEmpty())) {
            qCWarning(lcCore) << "skipped an entry outside the destination:" << name;
            return true;
        }
        const QString fileName = isFolder ? QString() : parts->takeLast();
        const Fd folder = openFolders(m_root, *parts);
        if (!folder.valid()) {
            qCWarning(lcCore) << "skipped an entry whose folder can't be made:" << name;
            return true;
        }
        if (isFolder)
            return true;
        return extractFile(folder.get(), fileName, info, name);
    }

    bool failed() const { return m_failed; }
    int extracted() const { return m_extracted; }
    int kept() const { return m_kept; }

    // Keeps the first failure for the caller; the extraction goes on.
    void report(int code, const QString& description)
    {
        qCWarning(lcCore).noquote() << description;
        if (!m_failed)
            platform::fail(m_error, ZipExtractor::errorDomain(), code, description);
        m_failed = true;
    }

private:
    bool extractFile(int folder, const QString& fileName, const unz_file_info64& info, const QString& name)
    {
        const QByteArray target = QFile::encodeName(fileName);
        struct stat existing;
        if (::fstatat(folder, target.constData(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
            // Existing files are never replaced.
            ++m_kept;
            qCDebug(lcCore) << "not extracted:" << name << "exists";
            return true;
        }
        // Written whole under a hidden name, then named: an extraction cut
        // short leaves no part of a file under its name.
        const QByteArray temporary = QFile::encodeName(platform::Paths::lastComponent(
            platform::HiddenTemporary::pathBeside(QStringLiteral("/") + fileName, QStringLiteral("part"))));
        Fd file(::openat(
            folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!file.valid()) {
            qCDebug(lcCore) << "not extracted:" << name << std::strerror(errno);
            return true;
        }
        if (unzOpenCurrentFile(m_zip) != UNZ_OK) {
            ::unlinkat(folder, temporary.constData(), 0);
            return fail(BadEntry, QStringLiteral("The entry “%1” couldn’t be opened.").arg(name));
        }
        char piece[kPieceSize];
        bool ok = true;
        bool writeFailed = false;
        for (;;) {
            const int count = unzReadCurrentFile(m_zip, piece, kPieceSize);
            if (count < 0) {
                ok = false;
                break;
            }
            if (count == 0)
                break;
            if (!writeAll(file.get(), piece, size_t(count))) {
                ok = false;
                writeFailed = true;
                break;
            }
        }
        // Closing checks the checksum of a completely read entry.
        const int closed = unzCloseCurrentFile(m_zip);
        if (ok && closed != UNZ_OK)
            ok = false;
        if (!ok) {
            ::unlinkat(folder, temporary.constData(), 0);
            report(writeFailed ? WriteFailed : ReadFailed,
                writeFailed ? QStringLiteral("The file “%1” couldn’t be written.").arg(name)
                            : QStringLiteral("The entry “%1” of the archive is damaged.").arg(name));
            return true;
        }
        setModificationTime(file.get(), info.tmu_date);
        if (!giveName(folder, temporary, target)) {
            const int reason = errno;
            qCDebug(lcCore) << "not extracted:" << name << std::strerror(reason);
            if (reason == EEXIST)
                ++m_kept;
        } else {
            ++m_extracted;
        }
        return true;
    }

    // Renames the whole file to its name unless that is taken meanwhile.
    static bool giveName(int folder, const QByteArray& temporary, const QByteArray& target)
    {
        if (::renameat2(folder, temporary.constData(), folder, target.constData(), RENAME_NOREPLACE) == 0)
            return true;
        if (errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP) {
            // No no-replace rename here: a hard link claims the name or fails.
            if (::linkat(folder, temporary.constData(), folder, target.constData(), 0) == 0) {
                ::unlinkat(folder, temporary.constData(), 0);
                return true;
            }
        }
        const int err = errno;
        ::unlinkat(folder, temporary.constData(), 0);
        errno = err;
        return false;
    }

    bool fail(int code, const QString& description)
    {
        report(code, description);
        return false;
    }

    unzFile m_zip;
    QString m_destination;
    int m_root;
    platform::Error* m_error;
    bool m_failed = false;
    int m_extracted = 0;
    int m_kept = 0;
    // Names are at most 0xffff bytes long (a 16-bit field), plus the end mark.
    std::vector<char> m_nameBuffer = std::vector<char>(0x10000);
};

} // namespace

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

bool ZipExtractor::extractArchive(const QString& archivePath, const QString& destinationFolder,
    platform::Error* error, int* extractedCount, int* keptCount)
{
    const Fd root(::open(
        platform::Paths::encodeName(destinationFolder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        return platform::fail(error, errorDomain(), OpenFailed,
            QStringLiteral("The folder “%1” couldn’t be opened.").arg(destinationFolder));
    unzFile zip = unzOpen64(platform::Paths::encodeName(archivePath).constData());
    if (!zip)
        return platform::fail(error, errorDomain(), OpenFailed,
            QStringLiteral("The archive “%1” couldn’t be opened.").arg(archivePath));
    unz_global_info64 global {};
    if (unzGetGlobalInfo64(zip, &global) == UNZ_OK)
        qCInfo(lcCore, "%lld entries in the zip file", static_cast<long long>(global.number_entry));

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
    if (extractedCount)
        *extractedCount = extraction.extracted();
    if (keptCount)
        *keptCount = extraction.kept();
    return !extraction.failed();
}
