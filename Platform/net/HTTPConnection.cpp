#include "net/HTTPConnection.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <utility>

#include <sys/sendfile.h>
#include <sys/socket.h>

#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>
#include <QTcpSocket>

#include "foundation/Paths.h"
#include "net/HTTPDataResponse.h"
#include "net/HTTPFileResponse.h"
#include "net/HTTPServer.h"

Q_LOGGING_CATEGORY(lcHttp, "folivant.http", QtInfoMsg)

namespace platform {

namespace {

// How much is kept queued in the socket before waiting for the peer to drain it.
constexpr qint64 kWriteHighWater = 512 * 1024;
// How much of a file is sent straight from it in one turn of the event loop.
constexpr qint64 kDirectShare = 512 * 1024;
// A socket that takes no more of a file sent straight from it gets this much
// through its own buffer, which tells when it has drained.
constexpr qint64 kWakePiece = 16 * 1024;
constexpr qint64 kReadPiece = 256 * 1024;
// Bytes buffered from the socket while a request is being answered.
constexpr qint64 kReadBufferSize = 256 * 1024;
// The longest head within the line limits.
constexpr qint64 kMaxHeadBytes
    = qint64(HTTPRequestHead::kMaxLines) * (HTTPRequestHead::kMaxLineLength + 2) + 2;

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 100:
        return "Continue";
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    case 416:
        return "Range Not Satisfiable";
    case 417:
        return "Expectation Failed";
    case 421:
        return "Misdirected Request";
    case 431:
        return "Request Header Fields Too Large";
    case 500:
        return "Internal Server Error";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Unknown";
    }
}

using Header = QPair<QByteArray, QByteArray>;

QByteArray headerBlock(int status, const QList<QPair<QByteArray, QByteArray>>& headers)
{
    QByteArray block = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
    for (const auto& [name, value] : headers)
        block += name + ": " + value + "\r\n";
    block += "\r\n";
    return block;
}

} // namespace

HTTPConnection::HTTPConnection(QTcpSocket* socket, HTTPServer* server)
    : m_socket(socket)
    , m_server(server)
{
    m_socket->setParent(this);
    m_socket->setReadBufferSize(kReadBufferSize);
    // A response's last piece goes out at once rather than waiting for the
    // peer's delayed acknowledgement of the one before (about 40 ms). The
    // pieces are written whole (writeMore), so this makes no small packets.
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    connect(m_socket, &QTcpSocket::readyRead, this, &HTTPConnection::readAvailable);
    connect(m_socket, &QTcpSocket::bytesWritten, this, &HTTPConnection::writeMore);
    connect(m_socket, &QTcpSocket::disconnected, this, &HTTPConnection::closed);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error != QAbstractSocket::RemoteHostClosedError)
            qCDebug(lcHttp) << "connection error" << m_socket->errorString();
        if (m_socket->state() == QAbstractSocket::UnconnectedState)
            emit closed();
    });
    qCDebug(lcHttp) << "connection from" << peerAddress().toString() << peerPort();
    m_headTimer.setSingleShot(true);
    connect(&m_headTimer, &QTimer::timeout, this, [this] {
        if (m_state != State::ReadingHead)
            return;
        qCInfo(lcHttp) << "no request from" << peerAddress().toString() << "in time; closing";
        abort();
        emit closed();
    });
    awaitHead();
    // Bytes may already wait; read them once the subclass is fully made.
    QMetaObject::invokeMethod(this, &HTTPConnection::readAvailable, Qt::QueuedConnection);
}

HTTPConnection::~HTTPConnection() = default;

QHostAddress HTTPConnection::peerAddress() const
{
    const QHostAddress address = m_socket->peerAddress();
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

quint16 HTTPConnection::peerPort() const
{
    return m_socket->peerPort();
}

void HTTPConnection::awaitHead()
{
    const int timeout = m_server ? m_server->requestHeadTimeout() : 0;
    if (timeout > 0)
        m_headTimer.start(timeout);
}

void HTTPConnection::abort()
{
    m_state = State::Closing;
    m_socket->abort();
}

QString HTTPConnection::documentRoot() const
{
    return m_server ? m_server->documentRoot() : QString();
}

bool HTTPConnection::supportsMethod(const QByteArray& method, const QString&) const
{
    return method == "GET" || method == "HEAD";
}

bool HTTPConnection::expectsRequestBody(const QByteArray& method, const QString&) const
{
    return method == "POST";
}

bool HTTPConnection::admitsBody(const QString&, qint64)
{
    return true;
}

void HTTPConnection::processBodyData(const QByteArray&) { }

std::unique_ptr<HTTPResponse> HTTPConnection::httpResponse(const QByteArray&, const QString& path)
{
    const QString filePath = filePathForURI(path);
    if (filePath.isEmpty())
        return nullptr;
    const QFileInfo info(filePath);
    if (info.isFile()) {
        auto response = std::make_unique<HTTPFileResponse>(filePath);
        return response->isValid() ? std::move(response) : nullptr;
    }
    if (path.endsWith(QLatin1Char('/'))) {
        const QString folder = info.path();
        const QByteArray page = isBrowseable(folder) ? createBrowseableIndex(folder).toUtf8()
                                                     : createNonBrowseableIndex(folder).toUtf8();
        if (!page.isEmpty())
            return std::make_unique<HTTPDataResponse>(page, "text/html; charset=utf-8");
    }
    return nullptr;
}

bool HTTPConnection::isBrowseable(const QString&)
{
    return false;
}

QString HTTPConnection::createBrowseableIndex(const QString&)
{
    return QString();
}

QString HTTPConnection::createNonBrowseableIndex(const QString&)
{
    return QString();
}

QString HTTPConnection::filePathForURI(const QString& path) const
{
    return filePathInRoot(documentRoot(), path);
}

QString HTTPConnection::filePathInRoot(const QString& root, const QString& path)
{
    if (root.isEmpty() || !path.startsWith(QLatin1Char('/')))
        return QString();
    QString relative = path;
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    if (relative.isEmpty() || relative.endsWith(QLatin1Char('/')))
        relative += QStringLiteral("index.html");
    return Paths::confine(root, relative, true).value_or(QString());
}

std::optional<QList<HTTPConnection::ByteRange>> HTTPConnection::parseRanges(
    const QByteArray& header, qint64 length)
{
    const QByteArray value = header.trimmed();
    if (!value.startsWith("bytes="))
        return std::nullopt;
    const QList<QByteArray> specs = value.mid(6).split(',');
    if (specs.size() > kMaxRanges)
        return std::nullopt;
    QList<ByteRange> ranges;
    for (const QByteArray& raw : specs) {
        const QByteArray spec = raw.trimmed();
        const qsizetype dash = spec.indexOf('-');
        if (dash < 0)
            return std::nullopt;
        const QByteArray firstText = spec.left(dash).trimmed();
        const QByteArray lastText = spec.mid(dash + 1).trimmed();
        bool ok = true;
        const auto number = [&ok](const QByteArray& text) {
            bool good = !text.isEmpty()
                && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
            const qint64 n = good ? text.toLongLong(&good) : 0;
            ok = ok && good;
            return n;
        };
        if (firstText.isEmpty()) {
            const qint64 suffix = number(lastText);
            if (!ok)
                return std::nullopt;
            if (suffix > 0 && length > 0)
                ranges.append({std::max<qint64>(0, length - suffix), length - 1});
            continue;
        }
        const qint64 first = number(firstText);
        const qint64 last = lastText.isEmpty() ? std::numeric_limits<qint64>::max() : number(lastText);
        if (!ok || last < first)
            return std::nullopt;
        if (first < length)
            ranges.append({first, std::min(last, length - 1)});
    }
    // Ranges that ask for more bytes than the body has overlap: answered with
    // the whole body, never with the same bytes many times over.
    qint64 asked = 0;
    for (const ByteRange& range : ranges) {
        asked += range.last - range.first + 1;
        if (asked > length)
            return std::nullopt;
    }
    // Overlapping and adjacent ranges are sent as one, in ascending order.
    std::sort(ranges.begin(), ranges.end(),
        [](const ByteRange& a, const ByteRange& b) { return a.first < b.first; });
    QList<ByteRange> merged;
    for (const ByteRange& range : ranges) {
        if (!merged.isEmpty() && range.first <= merged.last().last + 1)
            merged.last().last = std::max(merged.last().last, range.last);
        else
            merged.append(range);
    }
    return merged;
}

void HTTPConnection::readAvailable()
{
    if (m_state == State::Closing)
        return;
    if (m_state == State::Responding) {
        // One request at a time: the next waits in the socket's bounded buffer.
        return;
    }
    processInput();
}

void HTTPConnection::processInput()
{
    while (m_state == State::ReadingHead || m_state == State::ReadingBody) {
        if (m_state == State::ReadingHead) {
            if (m_input.size() < kMaxHeadBytes)
                m_input += m_socket->read(kMaxHeadBytes - m_input.size());
            const qsizetype length = HTTPRequestHead::headLength(m_input, m_scan);
            if (length < 0) {
                sendError(431, true);
                return;
            }
            if (length == 0) {
                if (m_socket->bytesAvailable() > 0 && m_input.size() < kMaxHeadBytes)
                    continue;
                return;
            }
            const QByteArray head = m_input.left(length);
            m_input.remove(0, length);
            m_scan = {};
            if (!beginRequest(head))
                return;
        } else {
            deliverBody();
            if (m_state == State::ReadingBody)
                return;
        }
    }
}

bool HTTPConnection::beginRequest(const QByteArray& headBytes)
{
    m_headTimer.stop();
    HTTPRequestHead::Error error = HTTPRequestHead::Error::None;
    std::optional<HTTPRequestHead> head = HTTPRequestHead::parse(headBytes, &error);
    if (!head) {
        if (error == HTTPRequestHead::Error::UnknownMethod)
            sendError(405, true, {{"Allow", "GET, HEAD, POST"}});
        else
            sendError(error == HTTPRequestHead::Error::TooLarge ? 431 : 400, true);
        return false;
    }
    m_request = std::move(*head);
    m_closeAfterResponse = !m_request.keepAlive;
    if (m_request.versionMajor != 1 || m_request.versionMinor != 1) {
        sendError(505, true);
        return false;
    }

    // Absolute-form targets are reduced to their path; the query is dropped.
    QByteArray target = m_request.target;
    if (target.startsWith("http://") || target.startsWith("https://")) {
        const qsizetype slash = target.indexOf('/', target.indexOf("://") + 3);
        target = slash < 0 ? QByteArray("/") : target.mid(slash);
    }
    const qsizetype query = target.indexOf('?');
    if (query >= 0)
        target.truncate(query);
    const qsizetype fragment = target.indexOf('#');
    if (fragment >= 0)
        target.truncate(fragment);
    if (!target.startsWith('/')) {
        sendError(400, true);
        return false;
    }
    m_path = QString::fromLatin1(target);

    if (!supportsMethod(m_request.method, m_path)) {
        // The refused request's body, if any, would otherwise be read as a request.
        const bool hasBody = m_request.chunked || (m_request.hasContentLength && m_request.contentLength > 0);
        sendError(405, hasBody, {{"Allow", "GET, HEAD, POST"}});
        return false;
    }
    if (m_request.chunked) {
        // Bodies are only taken with a stated length.
        sendError(400, true);
        return false;
    }
    const bool wantsBody = expectsRequestBody(m_request.method, m_path);
    if (wantsBody && !m_request.hasContentLength) {
        sendError(400, true);
        return false;
    }
    const QByteArray expect = m_request.header("expect");
    if (!expect.isNull() && expect.compare("100-continue", Qt::CaseInsensitive) != 0) {
        sendError(417, true);
        return false;
    }

    m_bodyRemaining = m_request.hasContentLength ? m_request.contentLength : 0;
    if (wantsBody && !admitsBody(m_path, m_bodyRemaining)) {
        sendError(403, true);
        return false;
    }
    if (!expect.isNull() && m_bodyRemaining > 0 && m_input.isEmpty())
        m_socket->write("HTTP/1.1 100 Continue\r\n\r\n");
    m_state = State::ReadingBody;
    return true;
}

void HTTPConnection::deliverBody()
{
    const bool wantsBody = expectsRequestBody(m_request.method, m_path);
    while (m_bodyRemaining > 0) {
        if (m_input.isEmpty()) {
            m_input = m_socket->read(std::min(m_bodyRemaining, kBodyChunkSize));
            if (m_input.isEmpty())
                return; // wait for more
        }
        const qint64 take = std::min({m_bodyRemaining, kBodyChunkSize, qint64(m_input.size())});
        const QByteArray chunk = m_input.left(take);
        m_input.remove(0, take);
        m_bodyRemaining -= take;
        // A body on a request that takes none is read and dropped.
        if (wantsBody)
            processBodyData(chunk);
        if (m_state == State::Closing)
            return;
    }
    respond();
}

void HTTPConnection::respond()
{
    m_state = State::Responding;
    const bool headOnly = m_request.method == "HEAD";
    sendResponse(httpResponse(m_request.method, m_path), headOnly);
}

void HTTPConnection::sendResponse(std::unique_ptr<HTTPResponse> response, bool headOnly)
{
    if (!response) {
        sendError(404, m_closeAfterResponse);
        return;
    }
    const qint64 length = response->contentLength();
    int status = response->status();
    QList<QPair<QByteArray, QByteArray>> headers = response->headers();
    m_segments.clear();

    std::optional<QList<ByteRange>> ranges;
    const QByteArray rangeHeader = m_request.header("range");
    if (status == 200 && response->acceptsRanges() && !rangeHeader.isNull())
        ranges = parseRanges(rangeHeader, length);

    if (ranges && ranges->isEmpty()) {
        sendError(416, m_closeAfterResponse, {{"Content-Range", "bytes */" + QByteArray::number(length)}});
        return;
    }
    if (ranges && ranges->size() == 1) {
        const ByteRange range = ranges->first();
        status = 206;
        headers.append(Header("Content-Range",
            "bytes " + QByteArray::number(range.first) + '-' + QByteArray::number(range.last) + '/'
                + QByteArray::number(length)));
        headers.append(Header("Content-Length", QByteArray::number(range.last - range.first + 1)));
        m_segments.append(Segment {QByteArray(), range.first, range.last - range.first + 1});
    } else if (ranges) {
        status = 206;
        const QByteArray boundary = QByteArray::number(QRandomGenerator::global()->generate64(), 16);
        QByteArray partType = "application/octet-stream";
        for (auto it = headers.begin(); it != headers.end();) {
            if (it->first.compare("content-type", Qt::CaseInsensitive) == 0) {
                partType = it->second;
                it = headers.erase(it);
            } else {
                ++it;
            }
        }
        qint64 total = 0;
        for (const ByteRange& range : *ranges) {
            const QByteArray partHead = "\r\n--" + boundary + "\r\nContent-Type: " + partType
                + "\r\nContent-Range: bytes " + QByteArray::number(range.first) + '-'
                + QByteArray::number(range.last) + '/' + QByteArray::number(length) + "\r\n\r\n";
            m_segments.append(Segment {partHead, 0, 0});
            m_segments.append(Segment {QByteArray(), range.first, range.last - range.first + 1});
            total += partHead.size() + range.last - range.first + 1;
        }
        const QByteArray closing = "\r\n--" + boundary + "--\r\n";
        m_segments.append(Segment {closing, 0, 0});
        total += closing.size();
        headers.append(Header("Content-Type", "multipart/byteranges; boundary=" + boundary));
        headers.append(Header("Content-Length", QByteArray::number(total)));
    } else {
        headers.append(Header("Content-Length", QByteArray::number(length)));
        if (length > 0)
            m_segments.append(Segment {QByteArray(), 0, length});
    }
    if (response->acceptsRanges())
        headers.append(Header("Accept-Ranges", "bytes"));
    if (m_closeAfterResponse)
        headers.append(Header("Connection", "close"));
    if (headOnly)
        m_segments.clear();

    m_state = State::Responding;
    m_response = std::move(response);
    m_responseFailed = false;
    m_sendFromFile = true;
    m_segments.prepend(Segment {headerBlock(status, headers), 0, 0});
    writeMore();
}

void HTTPConnection::sendError(
    int status, bool close, const QList<QPair<QByteArray, QByteArray>>& extraHeaders)
{
    if (status >= 400)
        qCDebug(lcHttp) << "answering" << status << "to" << peerAddress().toString();
    m_closeAfterResponse = m_closeAfterResponse || close;
    QByteArray body;
    if (status != 416 && m_request.method != "HEAD")
        body = "<html><body><h1>" + QByteArray::number(status) + ' ' + reasonPhrase(status)
            + "</h1></body></html>";
    QList<QPair<QByteArray, QByteArray>> headers = extraHeaders;
    if (!body.isEmpty())
        headers.append(Header("Content-Type", "text/html; charset=utf-8"));
    headers.append(Header("Content-Length", QByteArray::number(body.size())));
    if (m_closeAfterResponse)
        headers.append(Header("Connection", "close"));
    m_state = State::Responding;
    m_response.reset();
    m_segments.clear();
    m_socket->write(headerBlock(status, headers) + body);
    writeMore();
}

void HTTPConnection::writeMore()
{
    if (m_state != State::Responding)
        return;
    // Pieces are gathered up to a read piece's size before they are written,
    // so a head and a small body leave in one write: each write is a send of
    // its own.
    QByteArray out;
    const auto flush = [this, &out] {
        if (!out.isEmpty())
            m_socket->write(std::exchange(out, QByteArray()));
    };
    while (!m_segments.isEmpty() && m_socket->bytesToWrite() + out.size() < kWriteHighWater) {
        Segment& segment = m_segments.first();
        qint64 pieceSize = kReadPiece;
        if (!segment.literal.isEmpty()) {
            out += segment.literal;
            m_segments.removeFirst();
        } else {
            // A file's bytes go from the file to the socket with no copy here
            // while nothing waits in the socket's buffer before them.
            if (m_sendFromFile) {
                if (m_socket->bytesToWrite() > 0)
                    break;
                const DirectSend sent = sendDirectly(out, segment);
                if (sent == DirectSend::Sent) {
                    m_segments.removeFirst();
                    continue;
                }
                if (m_responseFailed)
                    break;
                if (sent == DirectSend::Yield) {
                    QMetaObject::invokeMethod(this, &HTTPConnection::writeMore, Qt::QueuedConnection);
                    return;
                }
                if (m_sendFromFile)
                    pieceSize = kWakePiece;
            }
            if (!m_response->setOffset(segment.offset)) {
                m_responseFailed = true;
                break;
            }
            const QByteArray piece = m_response->readData(std::min(segment.length, pieceSize));
            if (piece.isEmpty()) {
                m_responseFailed = true;
                break;
            }
            out += piece;
            segment.offset += piece.size();
            segment.length -= piece.size();
            if (segment.length == 0)
                m_segments.removeFirst();
        }
        if (out.size() >= kReadPiece || pieceSize == kWakePiece)
            flush();
    }
    flush();
    if (m_responseFailed) {
        // The body could not be read as announced: the peer must not take a
        // short body for the whole one.
        qCWarning(lcHttp) << "response body ended early; closing the connection";
        m_segments.clear();
        m_state = State::Closing;
        m_socket->disconnectFromHost();
        return;
    }
    if (m_segments.isEmpty() && m_socket->bytesToWrite() == 0)
        finishResponse();
}

HTTPConnection::DirectSend HTTPConnection::sendDirectly(QByteArray& pending, Segment& segment)
{
    const int file = m_response ? m_response->fileDescriptor() : -1;
    const qintptr socket = m_socket->socketDescriptor();
    if (file < 0 || socket < 0) {
        m_sendFromFile = false;
        return DirectSend::Wait;
    }
    // The head leaves with the first bytes of the body, in one packet when
    // they fit.
    while (!pending.isEmpty()) {
        const ssize_t sent = ::send(
            int(socket), pending.constData(), size_t(pending.size()), MSG_NOSIGNAL | MSG_DONTWAIT | MSG_MORE);
        if (sent < 0 && errno == EINTR)
            continue;
        if (sent < 0)
            return DirectSend::Wait; // full, or failed: the socket's own write tells which
        pending.remove(0, qsizetype(sent));
    }
    qint64 share = kDirectShare;
    while (segment.length > 0) {
        if (share <= 0)
            return DirectSend::Yield;
        off_t offset = off_t(segment.offset);
        const ssize_t sent = ::sendfile(int(socket), file, &offset, size_t(std::min(segment.length, share)));
        if (sent > 0) {
            segment.offset += sent;
            segment.length -= sent;
            share -= sent;
            continue;
        }
        if (sent == 0) {
            // The file ended before the length announced.
            m_responseFailed = true;
            return DirectSend::Wait;
        }
        if (errno == EINTR)
            continue;
        // A file the system cannot send from, or a failed socket: the rest
        // goes through the socket's buffer, whose write tells of a failure.
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            m_sendFromFile = false;
        return DirectSend::Wait;
    }
    return DirectSend::Sent;
}

void HTTPConnection::finishResponse()
{
    m_response.reset();
    if (m_closeAfterResponse) {
        m_state = State::Closing;
        m_socket->disconnectFromHost();
        return;
    }
    m_state = State::ReadingHead;
    awaitHead();
    m_request = HTTPRequestHead();
    m_path.clear();
    if (!m_input.isEmpty() || m_socket->bytesAvailable() > 0)
        QMetaObject::invokeMethod(this, &HTTPConnection::processInput, Qt::QueuedConnection);
}

} // namespace platform
