#include "net/HTTPFileResponse.h"

namespace platform {

HTTPFileResponse::HTTPFileResponse(const QString& path)
    : m_file(path)
{
    if (m_file.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        m_length = m_file.size();
}

bool HTTPFileResponse::setOffset(qint64 offset)
{
    return m_file.isOpen() && offset >= 0 && offset <= m_length && m_file.seek(offset);
}

QByteArray HTTPFileResponse::readData(qint64 maxLength)
{
    if (!m_file.isOpen())
        return QByteArray();
    // A file that shrank while being sent ends the body early; the connection
    // then closes instead of sending less than it announced.
    QByteArray piece = m_file.read(maxLength);
    return piece;
}

int HTTPFileResponse::fileDescriptor() const
{
    return m_file.isOpen() ? m_file.handle() : -1;
}

QList<QPair<QByteArray, QByteArray>> HTTPFileResponse::headers() const
{
    return {{"Content-Type", "application/download"}, {"Content-Disposition", "attachment"}};
}

} // namespace platform
