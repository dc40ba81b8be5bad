#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QUrl>

class QThread;

namespace testsupport {

// An HTTP/1.1 server on 127.0.0.1 for client tests, running on a thread of
// its own so that tests may block or spin the main loop as they like. It
// answers byte ranges and If-Range against the resource's validators,
// redirects, and can cut or pace a body to imitate a broken or slow peer.
class HttpFixtureServer
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; // path and query as sent
        QMap<QByteArray, QByteArray> headers; // names lower-cased
        QByteArray body;

        QByteArray header(const QByteArray& name) const { return headers.value(name.toLower()); }
        QString path() const; // the target without its query, percent-decoded
    };

    struct Response
    {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "application/octet-stream";
        QByteArray etag; // sent as given, quotes included
        QDateTime lastModified; // UTC; invalid: none
        bool acceptRanges = true; // answers Range requests with 206
        QList<QPair<QByteArray, QByteArray>> headers; // extra headers
        qint64 cutAfter = -1; // closes the connection after this many body bytes
        // Holds the connection open without sending more: before the status
        // line when `stallBeforeHead`, else after this many body bytes.
        bool stallBeforeHead = false;
        qint64 stallAfter = -1;
        int paceBytes = 0; // sends the body in pieces of this size ...
        int paceMs = 0; // ... this many milliseconds apart
    };

    using Handler = std::function<Response(const Request&)>;

    HttpFixtureServer();
    ~HttpFixtureServer();
    HttpFixtureServer(const HttpFixtureServer&) = delete;
    HttpFixtureServer& operator=(const HttpFixtureServer&) = delete;

    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>" followed by the path (which starts with "/").
    QUrl url(const QString& pathAndQuery) const;

    // Serves `response` at `path` (matched without the query). Thread-safe;
    // a change reaches the next request.
    void setResponse(const QString& path, const Response& response);
    void setHandler(const QString& path, Handler handler);
    void setRedirect(const QString& path, const QString& location, int status = 302);
    void remove(const QString& path);

    QList<Request> requests() const; // in arrival order
    QList<Request> requestsFor(const QString& path) const;
    void clearRequests();
    // Connections not yet closed by either side; once it is 0 after a client
    // is gone, every request that client sent has been recorded.
    int openConnections() const;

    // The HTTP date form of a time (for If-Range and Last-Modified).
    static QByteArray httpDate(const QDateTime& time);

    struct State; // shared with the server thread

private:
    std::shared_ptr<State> m_state;
    std::unique_ptr<QThread> m_thread;
    quint16 m_port = 0;
};

} // namespace testsupport
