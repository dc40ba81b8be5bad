/*
 * Serves canned HTTP/1.1 answers on a loopback port from a thread of its own. Handlers registered
 * by path decide each response, and a Connection per socket parses the requests and writes the
 * answers. The test thread and the server thread share one State behind a mutex: the handlers, a
 * log of every request, and the count of open connections. Responses can be shaped to test
 * clients: byte ranges checked against If-Range, paced or cut bodies, and stalls that keep the
 * connection open without finishing the answer.
 */
#include "HttpFixtureServer.h"

#include <QHostAddress>
#include <QLocale>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

namespace testsupport {

// Shared by the server object, the listener's lambda and every Connection; the mutex guards all
// three fields because tests read them from another thread.
struct HttpFixtureServer::State
{
    mutable std::mutex mutex;
    QMap<QString, Handler> handlers;
    QList<Request> requests;
    int openConnections = 0;
};

namespace {

// A head that grows past this size without its blank line aborts the connection.
constexpr qsizetype kMaxHead = 64 * 1024;

// Gives only the phrase for the status line; any status not listed gets the generic word.
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 304:
        return "Not Modified";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// Inclusive byte offsets into the body.
struct Range
{
    qint64 first = 0;
    qint64 last = -1;
};

// "bytes=a-b", "bytes=a-", "bytes=-n" over a body of `size` bytes; nullopt
// when it can't be satisfied, an empty first==-1 when it is not one range.
std::optional<Range> parseRange(const QByteArray& value, qint64 size, bool* unsatisfiable)
{
    *unsatisfiable = false;
    // A list of ranges or another unit is not one range, and unsatisfiable stays false, so the
    // caller sends the whole body with 200.
    if (!value.startsWith("bytes=") || value.contains(','))
        return std::nullopt;
    const QByteArray spec = value.mid(6).trimmed();
    const qsizetype dash = spec.indexOf('-');
    if (dash < 0)
        return std::nullopt;
    bool okFirst = false;
    bool okLast = false;
    const QByteArray a = spec.left(dash);
    const QByteArray b = spec.mid(dash + 1);
    Range range;
    // Suffix form: the last n bytes. For example, bytes=-100 over 60 bytes gives 0-59, and an n of
    // 0 or less is unsatisfiable.
    if (a.isEmpty()) {
        const qint64 n = b.toLongLong(&okLast);
        if (!okLast || n <= 0) {
            *unsatisfiable = true;
            return std::nullopt;
        }
        range.first = qMax<qint64>(0, size - n);
        range.last = size - 1;
    } else {
        range.first = a.toLongLong(&okFirst);
        if (!okFirst)
            return std::nullopt;
        // An end past the body is clamped: bytes=5-999 over 10 bytes gives 5-9.
        range.last = b.isEmpty() ? size - 1 : qMin(size - 1, b.toLongLong(&okLast));
        if (!b.isEmpty() && !okLast)
            return std::nullopt;
    }
    // A start at or past the end, such as bytes=10- over 10 bytes, gives 416. So does an empty
    // body, where bytes=-5 yields first 0 and last -1.
    if (range.first >= size || range.last < range.first) {
        *unsatisfiable = true;
        return std::nullopt;
    }
    return range;
}

// Parses and answers one accepted socket. It is the socket's child, so when the socket is deleted
// after a disconnect, this object goes too and lowers the open count.
class Connection : public QObject
{
public:
    Connection(QTcpSocket* socket, std::shared_ptr<HttpFixtureServer::State> state)
        : QObject(socket)
        , m_socket(socket)
        , m_state(std::move(state))
    {
        connect(socket, &QTcpSocket::readyRead, this, [this] { readMore(); });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        std::lock_guard lock(m_state->mutex);
        ++m_state->openConnections;
    }
    ~Connection() override
    {
        std::lock_guard lock(m_state->mutex);
        --m_state->openConnections;
    }

private:
    void readMore()
    {
        m_buffer += m_socket->readAll();
        // Loops because one read can carry several requests. It stops while a paced body is still
        // going out or once the connection is closing; sendPiece resumes it later.
        while (!m_sending && !m_closing) {
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0) {
                if (m_buffer.size() > kMaxHead)
                    m_socket->abort();
                return;
            }
            HttpFixtureServer::Request request;
            // Lines are split at LF and trimmed, which drops each CR; header names are lowercased
            // so lookups ignore case.
            const QList<QByteArray> lines = m_buffer.left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(
                        lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            // A missing or unparsable Content-Length counts as 0. Until the whole body is
            // buffered, this returns and waits for the next readyRead.
            const qint64 length = request.header("content-length").toLongLong();
            if (m_buffer.size() < end + 4 + length)
                return;
            request.body = m_buffer.mid(end + 4, length);
            // The request is removed from the buffer only once it is complete, so any following
            // request stays for the next pass.
            m_buffer.remove(0, end + 4 + length);
            answer(request);
        }
    }

    void answer(const HttpFixtureServer::Request& request)
    {
        HttpFixtureServer::Handler handler;
        {
            std::lock_guard lock(m_state->mutex);
            m_state->requests.append(request);
            handler = m_state->handlers.value(request.path());
        }
        HttpFixtureServer::Response response;
        if (handler) {
            response = handler(request);
        } else {
            response.status = 404;
            response.body = "Not Found";
            response.contentType = "text/plain";
        }
        const bool closeAfter = request.header("connection").toLower() == "close";
        // Nothing is written, and m_closing stops readMore. The client waits for a head that never
        // comes, and the socket stays open.
        if (response.stallBeforeHead) {
            m_closing = true; // nothing more is read or sent on this connection
            return;
        }

        QByteArray body = response.body;
        int status = response.status;
        QList<QPair<QByteArray, QByteArray>> headers = response.headers;
        const QByteArray lastModified = response.lastModified.isValid()
            ? HttpFixtureServer::httpDate(response.lastModified)
            : QByteArray();
        // Validators, Accept-Ranges and range handling apply only to 200 answers; other statuses
        // go out as the handler gave them.
        if (status == 200) {
            if (!response.etag.isEmpty())
                headers.append(qMakePair(QByteArray("ETag"), response.etag));
            if (!lastModified.isEmpty())
                headers.append(qMakePair(QByteArray("Last-Modified"), lastModified));
            if (response.acceptRanges)
                headers.append(qMakePair(QByteArray("Accept-Ranges"), QByteArray("bytes")));
            const QByteArray rangeHeader = request.header("range");
            const QByteArray ifRange = request.header("if-range");
            // When If-Range is present, the range is honoured only if it equals the strong ETag or
            // the exact Last-Modified text; otherwise the full body goes out with 200.
            const bool validatorMatches = ifRange.isEmpty()
                || (!response.etag.isEmpty() && ifRange == response.etag && !ifRange.startsWith("W/"))
                || (!lastModified.isEmpty() && ifRange == lastModified);
            if (response.acceptRanges && !rangeHeader.isEmpty() && validatorMatches) {
                bool unsatisfiable = false;
                const std::optional<Range> range = parseRange(rangeHeader, body.size(), &unsatisfiable);
                if (range) {
                    status = 206;
                    headers.append(qMakePair(QByteArray("Content-Range"),
                        "bytes " + QByteArray::number(range->first) + '-' + QByteArray::number(range->last)
                            + '/' + QByteArray::number(body.size())));
                    // For example, bytes=2-4 over "abcdef" gives 206, Content-Range bytes 2-4/6,
                    // and the body "cde".
                    body = body.mid(range->first, range->last - range->first + 1);
                } else if (unsatisfiable) {
                    status = 416;
                    headers.append(
                        qMakePair(QByteArray("Content-Range"), "bytes */" + QByteArray::number(body.size())));
                    body.clear();
                }
            }
        }
        QByteArray head = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reasonPhrase(status) + "\r\n";
        // The length is taken after ranging. A HEAD answer keeps it even though its body is
        // cleared below.
        head += "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        if (!response.contentType.isEmpty())
            head += "Content-Type: " + response.contentType + "\r\n";
        for (const auto& header : headers)
            head += header.first + ": " + header.second + "\r\n";
        if (closeAfter)
            head += "Connection: close\r\n";
        head += "\r\n";
        m_socket->write(head);
        if (request.method == "HEAD")
            body.clear();

        // stallAfter sends that many body bytes, then neither sends more nor closes. A value at or
        // beyond the body length has no effect.
        if (response.stallAfter >= 0 && response.stallAfter < body.size()) {
            m_socket->write(body.left(response.stallAfter));
            m_closing = true;
            return;
        }
        // The body is truncated and the connection then closes, so the client sees fewer bytes
        // than Content-Length promised.
        if (response.cutAfter >= 0 && response.cutAfter < body.size()) {
            body.truncate(response.cutAfter);
            m_closing = true;
        } else if (closeAfter) {
            m_closing = true;
        }
        // While pieces go out, m_sending keeps readMore from starting the next request.
        if (response.paceBytes > 0 && response.paceMs > 0 && !body.isEmpty()) {
            m_sending = true;
            m_pending = body;
            sendPiece(response.paceBytes, response.paceMs);
            return;
        }
        m_socket->write(body);
        finishResponse();
    }

    void sendPiece(int size, int delayMs)
    {
        // If the client has gone, the rest of the body is never sent.
        if (m_socket->state() != QAbstractSocket::ConnectedState)
            return;
        m_socket->write(m_pending.left(size));
        m_pending.remove(0, qMin<qsizetype>(size, m_pending.size()));
        if (m_pending.isEmpty()) {
            m_sending = false;
            finishResponse();
            // Picks up requests that arrived while pieces were going out, since readMore stopped
            // early for them.
            if (!m_closing)
                readMore();
            return;
        }
        // The timer's context is this connection, so no piece runs after it is destroyed.
        QTimer::singleShot(delayMs, this, [this, size, delayMs] { sendPiece(size, delayMs); });
    }

    void finishResponse()
    {
        // Only connections marked closing are shut; the others stay open for more requests.
        if (m_closing) {
            m_socket->flush();
            m_socket->disconnectFromHost();
        }
    }

    QTcpSocket* m_socket;
    std::shared_ptr<HttpFixtureServer::State> m_state;
    QByteArray m_buffer;
    QByteArray m_pending;
    bool m_sending = false;
    bool m_closing = false;
};

} // namespace

// Strips the query and percent-decodes, which gives the key handlers are stored and looked up
// under: /a%20b?x=1 gives "/a b".
QString HttpFixtureServer::Request::path() const
{
    const qsizetype query = target.indexOf('?');
    return QUrl::fromPercentEncoding(query < 0 ? target : target.left(query));
}

// The listener is created here and moved to the started thread. The blocking invoke runs listen
// there and returns only after m_port is set, so port and url are ready once the constructor ends.
HttpFixtureServer::HttpFixtureServer()
    : m_state(std::make_shared<State>())
    , m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(QStringLiteral("HttpFixtureServer"));
    m_thread->start();
    auto* server = new QTcpServer;
    server->moveToThread(m_thread.get());
    // The listener, and the sockets it made as its children, are deleted on the server thread when
    // that thread finishes.
    QObject::connect(m_thread.get(), &QThread::finished, server, &QObject::deleteLater);
    std::shared_ptr<State> state = m_state;
    QMetaObject::invokeMethod(
        server,
        [this, server, state] {
            // Port 0 lets the system pick a free port on the loopback interface.
            server->listen(QHostAddress::LocalHost, 0);
            m_port = server->serverPort();
            QObject::connect(server, &QTcpServer::newConnection, server, [server, state] {
                // Drains every pending connection, since one signal can stand for several.
                while (QTcpSocket* socket = server->nextPendingConnection())
                    new Connection(socket, state);
            });
        },
        Qt::BlockingQueuedConnection);
}

HttpFixtureServer::~HttpFixtureServer()
{
    // Waiting lets finished, and the listener's deferred delete, run before the thread object goes
    // away.
    m_thread->quit();
    m_thread->wait();
}

QUrl HttpFixtureServer::url(const QString& pathAndQuery) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(pathAndQuery));
}

void HttpFixtureServer::setResponse(const QString& path, const Response& response)
{
    // The response is captured by value, so later changes to the caller's copy do not reach it;
    // setting the same path again replaces the handler.
    setHandler(path, [response](const Request&) { return response; });
}

void HttpFixtureServer::setHandler(const QString& path, Handler handler)
{
    std::lock_guard lock(m_state->mutex);
    m_state->handlers.insert(path, std::move(handler));
}

void HttpFixtureServer::setRedirect(const QString& path, const QString& location, int status)
{
    Response response;
    response.status = status;
    response.contentType = "text/plain";
    // The redirect has an empty body; the client is told where to go only through Location.
    response.headers.append(qMakePair(QByteArray("Location"), location.toUtf8()));
    setResponse(path, response);
}

void HttpFixtureServer::remove(const QString& path)
{
    std::lock_guard lock(m_state->mutex);
    m_state->handlers.remove(path);
}

QList<HttpFixtureServer::Request> HttpFixtureServer::requests() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->requests;
}

QList<HttpFixtureServer::Request> HttpFixtureServer::requestsFor(const QString& path) const
{
    QList<Request> matching;
    // Compares decoded paths without the query, so requestsFor("/f") also returns /f?a=1.
    for (const Request& request : requests()) {
        if (request.path() == path)
            matching.append(request);
    }
    return matching;
}

void HttpFixtureServer::clearRequests()
{
    std::lock_guard lock(m_state->mutex);
    m_state->requests.clear();
}

int HttpFixtureServer::openConnections() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->openConnections;
}

QByteArray HttpFixtureServer::httpDate(const QDateTime& time)
{
    // The C locale keeps English day and month names whatever the system locale. This exact text
    // is what an If-Range value must equal to match Last-Modified.
    return QLocale::c().toString(time.toUTC(), QStringLiteral("ddd, dd MMM yyyy hh:mm:ss 'GMT'")).toLatin1();
}

} // namespace testsupport
