#include "net/HTTPFileResponse.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

namespace platform {

HTTPFileResponse::HTTPFileResponse(const QString& path)
{
    // Opened without waiting, so that a pipe at the path cannot hold the
    // thread; anything but a regular file is not sent.
    adopt(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

std::unique_ptr<HTTPFileResponse> HTTPFileResponse::adopting(int fd)
{
    std::unique_ptr<HTTPFileResponse> response(new HTTPFileResponse());
    response->adopt(fd);
    return response;
}

void HTTPFileResponse::adopt(int fd)
{
    if (fd < 0)
        return;
    struct stat st = {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return;
    }
    m_fd = fd;
    m_length = qint64(st.st_size);
    m_device = quint64(st.st_dev);
    m_inode = quint64(st.st_ino);
    m_modified = qint64(st.st_mtim.tv_sec);
    m_modifiedNanoseconds = qint64(st.st_mtim.tv_nsec);
}

QByteArray HTTPFileResponse::entityTag() const
{
    if (m_fd < 0)
        return QByteArray();
    return '"' + QByteArray::number(m_device, 16) + '-' + QByteArray::number(m_inode, 16) + '-'
        + QByteArray::number(m_length, 16) + '-'
        + QByteArray::number(m_modified * 1000000000 + m_modifiedNanoseconds, 16) + '"';
}

HTTPFileResponse::~HTTPFileResponse()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool HTTPFileResponse::setOffset(qint64 offset)
{
    if (m_fd < 0 || offset < 0 || offset > m_length)
        return false;
    m_offset = offset;
    return true;
}

QByteArray HTTPFileResponse::readData(qint64 maxLength)
{
    if (m_fd < 0 || maxLength <= 0)
        return QByteArray();
    // A file that shrank while being sent ends the body early; the connection
    // then closes instead of sending less than it announced.
    QByteArray piece(maxLength, Qt::Uninitialized);
    ssize_t got = -1;
    do {
        got = ::pread(m_fd, piece.data(), size_t(maxLength), off_t(m_offset));
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return QByteArray();
    piece.truncate(qsizetype(got));
    m_offset += got;
    return piece;
}

QList<QPair<QByteArray, QByteArray>> HTTPFileResponse::headers() const
{
    return {{QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/download")},
        {QByteArrayLiteral("Content-Disposition"), QByteArrayLiteral("attachment")}};
}

} // namespace platform
