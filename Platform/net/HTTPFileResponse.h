#pragma once

#include <memory>

#include <QString>

#include "net/HTTPResponse.h"

namespace platform {

// A download of a regular file, read as the peer takes it. Answered whole it
// is sent as an attachment; "Range" requests are answered from it.
class HTTPFileResponse : public HTTPResponse
{
public:
    explicit HTTPFileResponse(const QString& path);
    // A file already open for reading, which the response takes over.
    static std::unique_ptr<HTTPFileResponse> adopting(int fd);
    ~HTTPFileResponse() override;
    HTTPFileResponse(const HTTPFileResponse&) = delete;
    HTTPFileResponse& operator=(const HTTPFileResponse&) = delete;

    // False when the path is no regular file that could be opened; such a
    // response is not sent.
    bool isValid() const { return m_fd >= 0; }

    qint64 contentLength() const override { return m_length; }
    bool setOffset(qint64 offset) override;
    QByteArray readData(qint64 maxLength) override;
    int fileDescriptor() const override { return m_fd; }
    bool acceptsRanges() const override { return true; }
    // From the file's identity (device and inode), size and modification
    // time: a file replaced or changed gets another.
    QByteArray entityTag() const override;
    qint64 lastModified() const override { return m_modified; }
    QList<QPair<QByteArray, QByteArray>> headers() const override;

private:
    HTTPFileResponse() = default;
    // Keeps the descriptor when it is a regular file, else closes it.
    void adopt(int fd);

    int m_fd = -1;
    qint64 m_length = 0;
    qint64 m_offset = 0;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    qint64 m_modified = -1;
    qint64 m_modifiedNanoseconds = 0;
};

} // namespace platform
