#include "net/HTTPConnection.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <limits>
#include <utility>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QFileInfo>
#include <QLoggingCategory>
#include <QRandomGenerator>

#include "foundation/Paths.h"
#include "net/HTTPDataResponse.h"
#include "net/HTTPFileResponse.h"
#include "net/HTTPServer.h"
#include "net/SocketPoller.h"

Q_LOGGING_CATEGORY(lcHttp, "folivant.http", QtInfoMsg)

namespace platform {

namespace {

// How much of a response is sent in one turn of the event loop.
constexpr qint64 kSendShare = 512 * 1024;
// A body's bytes read from its file into the output at a time, when it
// cannot be sent from the file directly.
constexpr qint64 kReadPiece = 256 * 1024;
// The most one receive takes from the socket.
constexpr qsizetype kReceivePiece = 64 * 1024;
// How much of a request body is received in one turn of the event loop.
constexpr qint64 kReceiveShare = 1024 * 1024;
// The buffers of a body's pieces kept to be received into again, once
// whoever took a piece has let it go.
constexpr qsizetype kBodyBuffersKept = 8;
// Requests a peer has sent ahead that are answered in one turn before
// other connections get theirs.
constexpr int kRequestsPerTurn = 16;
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
    case 304:
        return "Not Modified";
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
    case 507:
        return "Insufficient Storage";
    default:
        return "Unknown";
    }
}

using Header = QPair<QByteArray, QByteArray>;

QByteArray headerBlock(int status, const QList<QPair<QByteArray, QByteArray>>& headers)
{
    // Built in one allocation: it is made for every answer.
    const QByteArray reason = reasonPhrase(status);
    qsizetype size = 9 + 3 + 1 + reason.size() + 2 + 2;
    for (const auto& [name, value] : headers)
        size += name.size() + 2 + value.size() + 2;
    QByteArray block;
    block.reserve(size);
    char digits[16];
    const auto converted = std::to_chars(digits, digits + sizeof digits, status);
    block.append("HTTP/1.1 ")
        .append(digits, converted.ptr - digits)
        .append(' ')
        .append(reason)
        .append("\r\n");
    for (const auto& [name, value] : headers)
        block.append(name).append(": ").append(value).append("\r\n");
    block.append("\r\n");
    return block;
}

constexpr const char* kDayNames[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr const char* kMonthNames[]
    = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// An HTTP date ("Sun, 06 Nov 1994 08:49:37 GMT"), in English whatever the
// locale.
QByteArray httpDate(qint64 seconds)
{
    const time_t time = time_t(seconds);
    struct tm parts = {};
    if (!::gmtime_r(&time, &parts))
        return QByteArray();
    char text[40];
    const int length = std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
        kDayNames[parts.tm_wday % 7], parts.tm_mday, kMonthNames[parts.tm_mon % 12], parts.tm_year + 1900,
        parts.tm_hour, parts.tm_min, parts.tm_sec);
    return QByteArray(text, length);
}

// Seconds since the epoch of an HTTP date in its preferred form; nullopt
// for anything else, which a condition then does not hold with.
std::optional<qint64> parseHttpDate(const QByteArray& value)
{
    char day[4] = {}, month[4] = {}, zone[4] = {};
    struct tm parts = {};
    if (std::sscanf(value.trimmed().constData(), "%3s, %d %3s %d %d:%d:%d %3s", day, &parts.tm_mday, month,
            &parts.tm_year, &parts.tm_hour, &parts.tm_min, &parts.tm_sec, zone)
            != 8
        || std::strcmp(zone, "GMT") != 0)
        return std::nullopt;
    const auto found = std::find_if(std::begin(kMonthNames), std::end(kMonthNames),
        [&month](const char* name) { return std::strcmp(name, month) == 0; });
    if (found == std::end(kMonthNames))
        return std::nullopt;
    parts.tm_mon = int(found - std::begin(kMonthNames));
    parts.tm_year -= 1900;
    return qint64(::timegm(&parts));
}

// Whether an If-None-Match list names the tag (weak comparison: "W/" aside).
bool tagListMatches(const QByteArray& list, const QByteArray& tag)
{
    for (const QByteArray& raw : list.split(',')) {
        QByteArray candidate = raw.trimmed();
        if (candidate == "*")
            return true;
        if (candidate.startsWith("W/"))
            candidate.remove(0, 2);
        if (!tag.isEmpty() && candidate == tag)
            return true;
    }
    return false;
}

} // namespace

HTTPConnection::HTTPConnection(qintptr socketDescriptor, HTTPServer* server)
    : m_socket(int(socketDescriptor))
    , m_server(server)
    , m_poller(server ? server->poller() : std::make_shared<SocketPoller>())
{
    const int flags = ::fcntl(m_socket, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK) == 0)
        ::fcntl(m_socket, F_SETFL, flags | O_NONBLOCK);
    // A response's last piece goes out at once rather than waiting for the
    // peer's delayed acknowledgement of the one before (about 40 ms). A head
    // goes out with its body's first bytes (MSG_MORE), so this makes no
    // small packets.
    const int on = 1;
    ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    sockaddr_storage address = {};
    socklen_t length = sizeof address;
    if (::getpeername(m_socket, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        m_peerAddress = QHostAddress(reinterpret_cast<const sockaddr*>(&address));
        if (address.ss_family == AF_INET)
            m_peerPort = ntohs(reinterpret_cast<const sockaddr_in*>(&address)->sin_port);
        else if (address.ss_family == AF_INET6)
            m_peerPort = ntohs(reinterpret_cast<const sockaddr_in6*>(&address)->sin6_port);
    }
    m_poller->add(m_socket, [this](bool readable, bool writable) {
        if (readable)
            readAvailable();
        if (writable && m_socket >= 0)
            writeAvailable();
    });
    watch(true, false);
    qCDebug(lcHttp) << "connection from" << peerAddress().toString() << peerPort();
    m_deadlineTimer.setSingleShot(true);
    connect(&m_deadlineTimer, &QTimer::timeout, this, &HTTPConnection::checkDeadline);
    awaitHead();
}

HTTPConnection::~HTTPConnection()
{
    if (m_socket >= 0) {
        m_poller->remove(m_socket);
        ::close(m_socket);
    }
}

void HTTPConnection::watch(bool read, bool write)
{
    if (m_socket < 0 || (read == m_watchingRead && write == m_watchingWrite))
        return;
    m_watchingRead = read;
    m_watchingWrite = write;
    m_poller->setWatched(m_socket, read, write);
}

QHostAddress HTTPConnection::peerAddress() const
{
    bool isV4 = false;
    const quint32 v4 = m_peerAddress.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : m_peerAddress;
}

quint16 HTTPConnection::peerPort() const
{
    return m_peerPort;
}

void HTTPConnection::awaitHead()
{
    armDeadline(m_server ? m_server->requestHeadTimeout() : 0);
}

void HTTPConnection::madeProgress()
{
    armDeadline(m_server ? m_server->transferTimeout() : 0);
}

void HTTPConnection::armDeadline(int timeout)
{
    if (timeout <= 0) {
        m_deadline = QDeadlineTimer(QDeadlineTimer::Forever);
        m_deadlineTimer.stop();
        return;
    }
    m_deadline = QDeadlineTimer(timeout);
    // The running timer is left alone unless it would fire too late: moving
    // bytes re-arms the deadline far more often than the timer fires. (When
    // it fires is kept here: asking the timer costs a look at every timer.)
    if (!m_deadlineTimer.isActive() || m_deadline < m_timerFires) {
        m_deadlineTimer.start(timeout);
        m_timerFires = m_deadline;
    }
}

void HTTPConnection::checkDeadline()
{
    if (m_socket < 0 || m_deadline.isForever())
        return;
    const qint64 remaining = m_deadline.remainingTime();
    if (remaining > 0) {
        m_deadlineTimer.start(int(std::min<qint64>(remaining, std::numeric_limits<int>::max())));
        m_timerFires = m_deadline;
        return;
    }
    if (m_state == State::ReadingHead)
        qCInfo(lcHttp) << "no request from" << peerAddress().toString() << "in time; closing";
    else
        qCInfo(lcHttp) << "transfer with" << peerAddress().toString() << "stalled; closing";
    abort();
}

void HTTPConnection::abort()
{
    m_segments.clear();
    closeSocket();
}

void HTTPConnection::closeSocket()
{
    m_state = State::Closing;
    m_deadlineTimer.stop();
    if (m_socket >= 0) {
        m_poller->remove(m_socket);
        ::close(m_socket);
        m_socket = -1;
    }
    if (!std::exchange(m_closedSignalled, true))
        emit closed();
}

void HTTPConnection::closeWhenSent()
{
    m_state = State::Closing;
    m_closeWhenSent = true;
    m_segments.clear();
    if (flushOutput())
        closeSocket();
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
    QString name;
    if (auto response = openFileInRoot(path, &name))
        return response;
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

std::unique_ptr<HTTPFileResponse> HTTPConnection::openFileInRoot(const QString& path, QString* name) const
{
    const int root = m_server ? m_server->documentRootDescriptor() : -1;
    if (root < 0 || !path.startsWith(QLatin1Char('/')))
        return nullptr;
    qsizetype start = 0;
    while (start < path.size() && path.at(start) == QLatin1Char('/'))
        ++start;
    QString relative = path.mid(start);
    if (relative.isEmpty() || relative.endsWith(QLatin1Char('/')))
        relative += QStringLiteral("index.html");
    const int fd = Paths::openBeneath(root, relative, name, true);
    if (fd < 0)
        return nullptr;
    auto response = HTTPFileResponse::adopting(fd);
    return response->isValid() ? std::move(response) : nullptr;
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
    if ((m_state != State::ReadingHead && m_state != State::ReadingBody) || m_bodyPaused) {
        // One request at a time: the next waits in the socket until this
        // one is answered.
        watch(false, m_watchingWrite);
        return;
    }
    qint64 share = kReceiveShare;
    for (;;) {
        // A body is received a chunk at a time, so that each goes on whole.
        const qsizetype room = m_state == State::ReadingHead
            ? std::min<qsizetype>(kReceivePiece, kMaxHeadBytes - m_input.size())
            : qsizetype(std::min<qint64>(kBodyChunkSize, std::max<qint64>(m_bodyRemaining, 1)))
                - m_input.size();
        if (room <= 0) {
            watch(false, m_watchingWrite);
            break;
        }
        const qsizetype start = m_input.size();
        if (start == 0 && m_state == State::ReadingBody)
            reuseBodyBuffer();
        m_input.resize(start + room);
        ssize_t got = -1;
        do {
            got = ::recv(m_socket, m_input.data() + start, size_t(room), MSG_DONTWAIT);
        } while (got < 0 && errno == EINTR);
        m_input.resize(start + std::max<qsizetype>(got, 0));
        if (got == 0) {
            // The peer has gone (or sends nothing more): nothing is asked.
            closeSocket();
            return;
        }
        if (got < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK)
                break;
            qCDebug(lcHttp) << "connection error" << qt_error_string(errno);
            closeSocket();
            return;
        }
        share -= got;
        if (m_state == State::ReadingBody)
            madeProgress();
        processInput();
        // A body goes on being read while the socket fills the piece; a
        // head's next bytes wait for the next turn.
        if (m_state != State::ReadingBody || m_bodyPaused || got < room || share <= 0)
            break;
    }
    processInput();
}

void HTTPConnection::processInput()
{
    int answered = 0;
    while (m_state == State::ReadingHead || m_state == State::ReadingBody) {
        if (m_state == State::ReadingHead) {
            if (answered == kRequestsPerTurn) {
                // The rest waits for the next turn (before the scan, which
                // goes on from where it stopped).
                if (!m_input.isEmpty())
                    QMetaObject::invokeMethod(this, &HTTPConnection::processInput, Qt::QueuedConnection);
                return;
            }
            const qsizetype length = HTTPRequestHead::headLength(m_input, m_scan);
            if (length < 0 || (length == 0 && m_input.size() >= kMaxHeadBytes)) {
                sendError(431, true);
                return;
            }
            if (length == 0)
                return; // wait for more
            ++answered;
            // A head that is all the input takes its buffer, and the input
            // the head's old one: no copy, no allocation.
            if (length == m_input.size()) {
                m_headBytes.swap(m_input);
                m_input.resize(0);
            } else {
                m_headBytes = m_input.left(length);
                m_input.remove(0, length);
            }
            m_scan = {};
            if (!beginRequest(m_headBytes))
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
    if (m_request.versionMajor != 1 || m_request.versionMinor > 1) {
        sendError(505, true);
        return false;
    }
    // HTTP/1.0 is answered in its terms: the connection closes after the
    // answer (nothing is ever sent chunked).
    const bool http10 = m_request.versionMinor == 0;
    if (http10)
        m_closeAfterResponse = true;

    // Absolute-form targets are reduced to their path, and their authority
    // names the host in place of the Host header; the query is dropped.
    QByteArray target = m_request.target;
    m_requestHost = m_request.header("host");
    const qsizetype schemeEnd = target.indexOf("://");
    if (schemeEnd > 0 && target.at(0) != '/') {
        const QByteArray scheme = target.left(schemeEnd).toLower();
        if (scheme != "http" && scheme != "https") {
            sendError(400, true);
            return false;
        }
        const qsizetype authorityStart = schemeEnd + 3;
        qsizetype slash = target.indexOf('/', authorityStart);
        const qsizetype authorityEnd = slash < 0 ? target.size() : slash;
        m_requestHost = target.mid(authorityStart, authorityEnd - authorityStart);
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
    m_bodyPaused = false;
    m_refusalStatus = 403;
    if (wantsBody && !admitsBody(m_path, m_bodyRemaining)) {
        sendError(m_refusalStatus, true);
        return false;
    }
    if (!expect.isNull() && !http10 && m_bodyRemaining > 0 && m_input.isEmpty()) {
        m_output += "HTTP/1.1 100 Continue\r\n\r\n";
        if (!flushOutput() && m_state == State::Closing)
            return false;
    }
    m_state = State::ReadingBody;
    madeProgress();
    return true;
}

void HTTPConnection::deliverBody()
{
    const bool wantsBody = expectsRequestBody(m_request.method, m_path);
    while (m_bodyRemaining > 0) {
        if (m_input.isEmpty() || m_bodyPaused)
            return; // wait for more
        const qint64 take = std::min({m_bodyRemaining, kBodyChunkSize, qint64(m_input.size())});
        QByteArray chunk;
        if (take == m_input.size()) {
            chunk.swap(m_input); // no copy of the piece
        } else {
            chunk = m_input.left(take);
            m_input.remove(0, take);
        }
        m_bodyRemaining -= take;
        // A body on a request that takes none is read and dropped.
        if (wantsBody)
            processBodyData(chunk);
        if (m_state == State::Closing)
            return;
        if (chunk.capacity() >= kBodyChunkSize) {
            if (m_bodyBuffers.size() == kBodyBuffersKept)
                m_bodyBuffers.removeFirst();
            m_bodyBuffers.append(std::move(chunk));
        }
    }
    m_bodyBuffers.clear();
    respond();
}

void HTTPConnection::reuseBodyBuffer()
{
    // A buffer that nobody holds any more is received into again: it is
    // mapped and in the cache, where a new one would fault in page by page.
    for (qsizetype i = 0; i < m_bodyBuffers.size(); ++i) {
        if (m_bodyBuffers.at(i).isDetached()) {
            // What the last other holder did with it comes before what is
            // written into it now.
            std::atomic_thread_fence(std::memory_order_acquire);
            m_input = m_bodyBuffers.takeAt(i);
            m_input.resize(0);
            return;
        }
    }
}

void HTTPConnection::respond()
{
    m_state = State::Responding;
    m_bodyPaused = false;
    m_responseDeferred = false;
    const bool headOnly = m_request.method == "HEAD";
    std::unique_ptr<HTTPResponse> response = httpResponse(m_request.method, m_path);
    if (m_responseDeferred) {
        // Whoever answers later has its own time; the peer waits for it.
        armDeadline(0);
        watch(false, m_watchingWrite);
        return;
    }
    sendResponse(std::move(response), headOnly);
}

void HTTPConnection::deferResponse()
{
    m_responseDeferred = true;
}

void HTTPConnection::respondLater(std::unique_ptr<HTTPResponse> response)
{
    if (!std::exchange(m_responseDeferred, false) || m_state != State::Responding)
        return;
    sendResponse(std::move(response), m_request.method == "HEAD");
    // Requests the peer sent ahead are answered next.
    if (m_state == State::ReadingHead)
        processInput();
}

void HTTPConnection::pauseBody()
{
    if (m_state != State::ReadingBody || m_bodyPaused)
        return;
    m_bodyPaused = true;
    armDeadline(0);
    watch(false, m_watchingWrite);
}

void HTTPConnection::resumeBody()
{
    if (!std::exchange(m_bodyPaused, false) || m_state != State::ReadingBody)
        return;
    madeProgress();
    watch(true, m_watchingWrite);
    QMetaObject::invokeMethod(this, &HTTPConnection::processInput, Qt::QueuedConnection);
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
    headers.reserve(headers.size() + 4);
    m_segments.clear();

    // Validators, and the conditions of a request that has a copy.
    const QByteArray tag = status == 200 ? response->entityTag() : QByteArray();
    const qint64 modified = status == 200 ? response->lastModified() : -1;
    QList<Header> validators;
    if (!tag.isEmpty())
        validators.append(Header("ETag", tag));
    if (modified >= 0)
        validators.append(Header("Last-Modified", httpDate(modified)));
    if (!validators.isEmpty() && (m_request.method == "GET" || m_request.method == "HEAD")) {
        const QByteArray noneMatch = m_request.header("if-none-match");
        const QByteArray modifiedSince = m_request.header("if-modified-since");
        bool unchanged = false;
        if (!noneMatch.isNull()) {
            unchanged = tagListMatches(noneMatch, tag);
        } else if (!modifiedSince.isNull() && modified >= 0) {
            const std::optional<qint64> since = parseHttpDate(modifiedSince);
            unchanged = since && modified <= *since;
        }
        if (unchanged) {
            if (m_closeAfterResponse)
                validators.append(Header(QByteArrayLiteral("Connection"), QByteArrayLiteral("close")));
            m_state = State::Responding;
            madeProgress();
            m_response.reset();
            m_segments.clear();
            m_output += headerBlock(304, validators);
            writeMore();
            return;
        }
    }
    headers.append(validators);

    // A range of a body that changed since the client's copy (If-Range names
    // another tag or date) would mix two versions: the whole body is sent.
    std::optional<QList<ByteRange>> ranges;
    const QByteArray rangeHeader = m_request.header("range");
    const QByteArray ifRangeHeader = m_request.header("if-range");
    const QByteArray ifRange = ifRangeHeader.trimmed();
    bool rangeHolds = ifRangeHeader.isNull();
    if (!rangeHolds && ifRange.startsWith('"'))
        rangeHolds = !tag.isEmpty() && ifRange == tag;
    else if (!rangeHolds && !ifRange.startsWith("W/"))
        rangeHolds = modified >= 0 && parseHttpDate(ifRange) == modified;
    if (status == 200 && response->acceptsRanges() && !rangeHeader.isNull() && rangeHolds)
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
        headers.append(Header(QByteArrayLiteral("Content-Length"), QByteArray::number(length)));
        if (length > 0)
            m_segments.append(Segment {QByteArray(), 0, length});
    }
    if (response->acceptsRanges())
        headers.append(Header(QByteArrayLiteral("Accept-Ranges"), QByteArrayLiteral("bytes")));
    if (m_closeAfterResponse)
        headers.append(Header(QByteArrayLiteral("Connection"), QByteArrayLiteral("close")));
    if (headOnly)
        m_segments.clear();

    m_state = State::Responding;
    madeProgress();
    m_response = std::move(response);
    m_responseFailed = false;
    m_sendFromFile = true;
    m_output += headerBlock(status, headers);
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
    madeProgress();
    m_response.reset();
    m_segments.clear();
    m_output += headerBlock(status, headers) + body;
    writeMore();
}

void HTTPConnection::writeMore()
{
    if (m_state != State::Responding)
        return;
    qint64 share = kSendShare;
    while (!m_segments.isEmpty()) {
        Segment& segment = m_segments.first();
        if (!segment.literal.isEmpty()) {
            m_output += segment.literal;
            m_segments.removeFirst();
            continue;
        }
        if (m_sendFromFile) {
            // A file's bytes go from the file to the socket with no copy here.
            const DirectSend sent = sendDirectly(segment, share);
            if (sent == DirectSend::Sent) {
                m_segments.removeFirst();
                continue;
            }
            if (sent == DirectSend::Wait)
                return;
            if (sent == DirectSend::Yield) {
                QMetaObject::invokeMethod(this, &HTTPConnection::continueResponse, Qt::QueuedConnection);
                return;
            }
            if (m_responseFailed)
                break;
        }
        // Through the output: sent whenever a piece's worth has gathered.
        if (m_output.size() - m_outputSent >= kReadPiece) {
            share -= m_output.size() - m_outputSent;
            if (!flushOutput())
                return;
        }
        if (share <= 0) {
            QMetaObject::invokeMethod(this, &HTTPConnection::continueResponse, Qt::QueuedConnection);
            return;
        }
        if (!m_response->setOffset(segment.offset)) {
            m_responseFailed = true;
            break;
        }
        const QByteArray piece = m_response->readData(std::min(segment.length, kReadPiece));
        if (piece.isEmpty()) {
            m_responseFailed = true;
            break;
        }
        m_output += piece;
        segment.offset += piece.size();
        segment.length -= piece.size();
        if (segment.length == 0)
            m_segments.removeFirst();
    }
    if (m_responseFailed) {
        // The body could not be read as announced: the peer must not take a
        // short body for the whole one.
        qCWarning(lcHttp) << "response body ended early; closing the connection";
        closeWhenSent();
        return;
    }
    if (flushOutput())
        finishResponse();
}

void HTTPConnection::continueResponse()
{
    writeMore();
    processInput();
}

void HTTPConnection::writeAvailable()
{
    m_waitingForRoom = false;
    if (m_state == State::Responding)
        continueResponse();
    else if (flushOutput() && m_state == State::Closing && m_closeWhenSent)
        closeSocket();
    // Left on while a response goes on waiting: each switch costs the
    // event loop a wake-up.
    if (!m_waitingForRoom && m_socket >= 0)
        watch(m_watchingRead, false);
}

void HTTPConnection::waitForRoom()
{
    m_waitingForRoom = true;
    watch(m_watchingRead, true);
}

bool HTTPConnection::flushOutput(int flags)
{
    if (m_socket < 0)
        return false;
    while (m_outputSent < m_output.size()) {
        const ssize_t sent = ::send(m_socket, m_output.constData() + m_outputSent,
            size_t(m_output.size() - m_outputSent), MSG_NOSIGNAL | MSG_DONTWAIT | flags);
        if (sent >= 0) {
            m_outputSent += sent;
            if (sent > 0 && m_state != State::ReadingHead)
                madeProgress();
            continue;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            waitForRoom();
            return false;
        }
        qCDebug(lcHttp) << "connection error" << qt_error_string(errno);
        closeSocket();
        return false;
    }
    m_output.clear();
    m_outputSent = 0;
    return true;
}

HTTPConnection::DirectSend HTTPConnection::sendDirectly(Segment& segment, qint64& share)
{
    const int file = m_response ? m_response->fileDescriptor() : -1;
    if (file < 0) {
        m_sendFromFile = false;
        return DirectSend::Buffered;
    }
    // The head leaves with the first bytes of the body, in one packet when
    // they fit.
    if (!flushOutput(MSG_MORE))
        return DirectSend::Wait;
    while (segment.length > 0) {
        if (share <= 0)
            return DirectSend::Yield;
        off_t offset = off_t(segment.offset);
        const ssize_t sent = ::sendfile(m_socket, file, &offset, size_t(std::min(segment.length, share)));
        if (sent > 0) {
            segment.offset += sent;
            segment.length -= sent;
            share -= sent;
            madeProgress();
            continue;
        }
        if (sent == 0) {
            // The file ended before the length announced.
            m_responseFailed = true;
            return DirectSend::Buffered;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            waitForRoom();
            return DirectSend::Wait;
        }
        // A file the system cannot send from, or a failed socket: the rest
        // goes through the output, whose sending tells of a failure.
        m_sendFromFile = false;
        return DirectSend::Buffered;
    }
    return DirectSend::Sent;
}

void HTTPConnection::finishResponse()
{
    m_response.reset();
    if (m_closeAfterResponse) {
        closeWhenSent();
        return;
    }
    m_state = State::ReadingHead;
    awaitHead();
    m_request = HTTPRequestHead();
    m_path.clear();
    // Requests sent ahead are answered by the caller's loop; new ones are
    // awaited from the socket.
    watch(true, m_watchingWrite);
}

} // namespace platform
