#pragma once

#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QPair>

namespace platform {

// One parsed request head (request line and header fields), without its body.
struct HTTPRequestHead
{
    enum class Error {
        None,
        Malformed, // not an HTTP/1.x request head, or an unclear body length
        TooLarge, // too many lines, or a line too long
        UnknownMethod, // a method token the parser does not know
    };

    // Limits of a head: at most this many lines (request line included), each
    // at most this many bytes without its line end.
    static constexpr int kMaxLines = 100;
    static constexpr int kMaxLineLength = 8190;

    QByteArray method; // "GET", "POST", ...
    QByteArray target; // the request target as sent
    int versionMajor = 0;
    int versionMinor = 0;
    QList<QPair<QByteArray, QByteArray>> headers; // names as sent, values trimmed
    bool hasContentLength = false;
    qint64 contentLength = 0;
    bool chunked = false; // "Transfer-Encoding" was sent
    bool keepAlive = false; // what the version and "Connection" ask for

    // The first header of that name (case-insensitive), or a null array.
    QByteArray header(QByteArrayView name) const;

    // Parses a complete head ending in an empty line; on failure sets *error.
    static std::optional<HTTPRequestHead> parse(const QByteArray& head, Error* error);

    // Incremental search for the end of a head in a growing buffer, checking
    // the limits as lines arrive.
    struct Scan
    {
        qsizetype offset = 0; // where the next line starts
        int lines = 0;
    };
    // The head's length (through its empty line) when complete, 0 when more
    // bytes are needed, -1 when the limits are exceeded.
    static qsizetype headLength(const QByteArray& buffer, Scan& scan);
};

} // namespace platform
