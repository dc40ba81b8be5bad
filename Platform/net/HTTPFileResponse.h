#pragma once

#include <QFile>

#include "net/HTTPResponse.h"

namespace platform {

// A download of a regular file, read as the peer takes it. Answered whole it
// is sent as an attachment; "Range" requests are answered from it.
class HTTPFileResponse : public HTTPResponse
{
public:
    explicit HTTPFileResponse(const QString& path);

    // False when the file could not be opened; such a response is not sent.
    bool isValid() const { return m_file.isOpen(); }

    qint64 contentLength() const override { return m_length; }
    bool setOffset(qint64 offset) override;
    QByteArray readData(qint64 maxLength) override;
    int fileDescriptor() const override;
    bool acceptsRanges() const override { return true; }
    QList<QPair<QByteArray, QByteArray>> headers() const override;

private:
    QFile m_file;
    qint64 m_length = 0;
};

} // namespace platform
