#pragma once

#include <QString>

#include "net/HTTPResponse.h"

namespace platform {

// A download of a regular file, read as the peer takes it. Answered whole it
// is sent as an attachment; "Range" requests are answered from it.
class HTTPFileResponse : public HTTPResponse
{
public:
    explicit HTTPFileResponse(const QString& path);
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
    QList<QPair<QByteArray, QByteArray>> headers() const override;

private:
    int m_fd = -1;
    qint64 m_length = 0;
    qint64 m_offset = 0;
};

} // namespace platform
