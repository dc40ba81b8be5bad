/*
 * Declares a response whose body, status and extra headers are held in memory; only the read
 * offset moves as the body is pulled.
 */
#pragma once

#include "net/HTTPResponse.h"

namespace platform {

// A response whose body is held in memory (pages, redirects, errors).
class HTTPDataResponse : public HTTPResponse
{
public:
    // An empty contentType adds no Content-Type header, and the status is 200 unless given.
    explicit HTTPDataResponse(QByteArray data, QByteArray contentType = QByteArray(), int status = 200);

    void addHeader(const QByteArray& name, const QByteArray& value);

    qint64 contentLength() const override;
    bool setOffset(qint64 offset) override;
    QByteArray readData(qint64 maxLength) override;
    int status() const override { return m_status; }
    QList<QPair<QByteArray, QByteArray>> headers() const override { return m_headers; }

private:
    QByteArray m_data;
    qint64 m_offset = 0;
    int m_status;
    QList<QPair<QByteArray, QByteArray>> m_headers;
};

} // namespace platform
