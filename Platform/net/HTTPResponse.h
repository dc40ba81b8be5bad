#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>

namespace platform {

// A response body pulled by the connection in pieces, as fast as the peer
// takes them. The connection adds the status line and framing headers.
class HTTPResponse
{
public:
    virtual ~HTTPResponse();

    virtual qint64 contentLength() const = 0;
    // Moves the read position; false when it cannot.
    virtual bool setOffset(qint64 offset) = 0;
    // Up to maxLength bytes from the read position; empty at the end or on a read failure.
    virtual QByteArray readData(qint64 maxLength) = 0;

    // An open descriptor of a regular file holding the body from offset 0,
    // which the connection may send from directly; -1 when there is none.
    virtual int fileDescriptor() const { return -1; }

    // Whether "Range" requests are answered from this body.
    virtual bool acceptsRanges() const { return false; }
    virtual int status() const { return 200; }
    // The body's validators: an entity tag (quoted, as sent) and the time it
    // was last changed in seconds since the epoch; empty and -1 when it has
    // none. With them the connection answers conditional requests.
    virtual QByteArray entityTag() const { return {}; }
    virtual qint64 lastModified() const { return -1; }
    // Headers of this response beyond the framing ones ("Content-Length", "Connection", ...).
    virtual QList<QPair<QByteArray, QByteArray>> headers() const { return {}; }
};

} // namespace platform
