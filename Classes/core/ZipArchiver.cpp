#include "ZipArchiver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>

#include <minizip/zip.h>

#include "foundation/Log.h"

namespace {

enum ErrorCode { CreateFailed = 1, ReadFailed = 2, WriteFailed = 3, OutsideFolder = 4 };
constexpr int kPieceSize = 1 << 20;
constexpr unsigned long kUtf8NameFlag = 0x800;

// The archive is created exclusively: an existing file or a symlink at the
// path is never overwritten.
voidpf ZCALLBACK openExclusive(voidpf, const void* filename, int mode)
{
    if (!filename || !(mode & ZLIB_FILEFUNC_MODE_CREATE))
        return nullptr;
    const int fd = ::open(
        static_cast<const char*>(filename), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return nullptr;
    FILE* file = ::fdopen(fd, "w+b");
    if (!file)
        ::close(fd);
    return file;
}

tm_zip zipTime(time_t seconds)
{
    const QDateTime local = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    tm_zip time {};
    time.tm_sec = local.time().second();
    time.tm_min = local.time().minute();
    time.tm_hour = local.time().hour();
    time.tm_mday = local.date().day();
    time.tm_mon = local.date().month() - 1;
    time.tm_year = local.date().year();
    return time;
}

class ArchiveWriter
{
public:
    ArchiveWriter(const QString& path, platform::Error* error)
        : m_path(path)
        , m_error(error)
    {
    }

    ~ArchiveWriter()
    {
        if (m_zip)
            zipClose(m_zip, nullptr);
        if (m_created && !m_finished)
            ::unlink(QFile::encodeName(m_path).constData());
    }

    bool open()
    {
        zlib_filefunc64_def functions;
        fill_fopen64_filefunc(&functions);
        functions.zopen64_file = openExclusive;
        const QByteArray path = QFile::encodeName(m_path);
        m_zip = zipOpen2_64(path.constData(), APPEND_STATUS_CREATE, nullptr, &functions);
        if (!m_zip) {
            const int err = errno;
            return fail(CreateFailed,
                QStringLiteral("The archive “%1” couldn’t be created: %2")
                    .arg(m_path, QString::fromLocal8Bit(std::strerror(err))));
        }
        m_created = true;
        return true;
    }

    // Adds the file as `entryName`; files that are not regular files are left out.
    bool add(const QString& filePath, const QString& entryName)
    {
        const QByteArray path = QFile::encodeName(filePath);
        struct stat info
        {
        };
        if (::lstat(path.constData(), &info) != 0)
            return readFailure(filePath, errno);
        if (!S_ISREG(info.st_mode)) {
            qCDebug(lcCore) << "not archived (not a regular file):" << filePath;
            return true;
        }
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0)
            return readFailure(filePath, errno);

        zip_fileinfo fileInfo {};
        fileInfo.tmz_date = zipTime(info.st_mtime);
        const QByteArray name = entryName.toUtf8();
        const int zip64 = info.st_size >= 0xffffffffLL ? 1 : 0;
        int result = zipOpenNewFileInZip4_64(m_zip, name.constData(), &fileInfo, nullptr, 0, nullptr, 0,
            nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0, -MAX_WBITS, DEF_MEM_LEVEL, Z_DEFAULT_STRATEGY,
            nullptr, 0, 0, kUtf8NameFlag, zip64);
        bool ok = result == ZIP_OK;
        if (!ok)
            fail(WriteFailed, QStringLiteral("The archive “%1” couldn’t be written.").arg(m_path));
        std::vector<char> piece(kPieceSize);
        while (ok) {
            const ssize_t count = ::read(fd, piece.data(), piece.size());
            if (count < 0 && errno == EINTR)
                continue;
            if (count < 0) {
                ok = readFailure(filePath, errno);
                break;
            }
            if (count == 0)
                break;
            if (zipWriteInFileInZip(m_zip, piece.data(), unsigned(count)) != ZIP_OK)
                ok = fail(WriteFailed, QStringLiteral("The archive “%1” couldn’t be written.").arg(m_path));
        }
        ::close(fd);
        if (result == ZIP_OK && zipCloseFileInZip(m_zip) != ZIP_OK && ok)
            ok = fail(WriteFailed, QStringLiteral("The archive “%1” couldn’t be written.").arg(m_path));
        return ok;
    }

    bool finish()
    {
        const int result = zipClose(m_zip, nullptr);
        m_zip = nullptr;
        if (result != ZIP_OK)
            return fail(WriteFailed, QStringLiteral("The archive “%1” couldn’t be written.").arg(m_path));
        m_finished = true;
        return true;
    }

    bool fail(int code, const QString& description)
    {
        qCWarning(lcCore).noquote() << description;
        return platform::fail(m_error, ZipArchiver::errorDomain(), code, description);
    }

private:
    bool readFailure(const QString& filePath, int err)
    {
        return fail(ReadFailed,
            QStringLiteral("The file “%1” couldn’t be read: %2")
                .arg(filePath, QString::fromLocal8Bit(std::strerror(err))));
    }

    QString m_path;
    platform::Error* m_error;
    zipFile m_zip = nullptr;
    bool m_created = false;
    bool m_finished = false;
};

} // namespace

QString ZipArchiver::errorDomain()
{
    return QStringLiteral("ZipArchive");
}

bool ZipArchiver::createArchive(
    const QString& archivePath, const QString& baseFolder, const QStringList& files, platform::Error* error)
{
    QString base = QDir::cleanPath(baseFolder);
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    ArchiveWriter writer(archivePath, error);
    for (const QString& file : files) {
        if (!QDir::cleanPath(file).startsWith(base))
            return platform::fail(error, errorDomain(), OutsideFolder,
                QStringLiteral("The file “%1” is not inside “%2”.").arg(file, baseFolder));
    }
    if (!writer.open())
        return false;
    for (const QString& file : files) {
        const QString clean = QDir::cleanPath(file);
        if (!writer.add(clean, clean.mid(base.size())))
            return false;
    }
    return writer.finish();
}
