#pragma once

#include <functional>
#include <memory>

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QUrl>

#include "foundation/Error.h"

class QIODevice;
class QNetworkAccessManager;
class QNetworkReply;

namespace platform {

class UploadConnection;

// One request for HttpClient.
struct HttpRequest
{
    QByteArray method = "GET";
    QUrl url;
    QList<QPair<QByteArray, QByteArray>> headers;
    // A small body (a form, JSON); ignored when bodyDevice is set.
    QByteArray body;
    // A streamed body. It must be seekable so a redirect that keeps the body
    // (307, 308) or a retry can send it again; the request shares ownership.
    std::shared_ptr<QIODevice> bodyDevice;
    // Where the body of a successful (2xx) answer goes as it arrives, in pieces
    // the sink may keep without copying them; a false return aborts the
    // transfer. Without one the body is kept in memory, at most
    // kMaxBufferedBody bytes.
    std::function<bool(const QByteArray& data)> sink;
    // The sink may be called on another thread, one piece at a time: a GET is
    // then received on a connection and thread of its own and handed to the
    // sink there, never passing through this thread; a sink that takes its
    // time holds the sender back. It is no longer called once the reply has
    // finished.
    bool sinkOnAnyThread = false;

    void setHeader(const QByteArray& name, const QByteArray& value);
};

// The HTTP statuses the clients tell apart; an error of HttpClient's domain
// carries either the answer's status or one of HttpReply::ErrorCode.
enum class HttpStatus : int {
    Unauthorized = 401,
    BadGateway = 502,
    ServiceUnavailable = 503,
    GatewayTimeout = 504,
};

// The answer to one request, after any redirects. It deletes itself once its
// finished() signal has been handled.
class HttpReply : public QObject
{
    Q_OBJECT
public:
    enum ErrorCode : int {
        UnreadableAnswer = 0, // an answer that came but cannot be read
        NetworkError = -1, // connection, TLS or protocol failure
        Cancelled = -2,
        RefusedAddress = -3, // not https, nor http to the loopback address
        TooManyRedirects = -4,
        BodyTooLarge = -5,
        SinkFailed = -6,
        TimedOut = -7,
    };

    ~HttpReply() override;

    // The final status (0 when no answer came).
    int status() const { return m_status; }
    // Success: a 2xx answer that arrived whole. Otherwise error() says why;
    // its code is the HTTP status (HttpStatus) or one of ErrorCode.
    bool isSuccess() const { return m_error.isNull(); }
    const Error& error() const { return m_error; }
    // The buffered body (of any status when no sink was given, of a failure
    // otherwise), at most kMaxBufferedBody bytes.
    const QByteArray& body() const { return m_body; }
    QByteArray header(const QByteArray& name) const;
    qint64 bytesReceived() const { return m_received; }
    QUrl url() const { return m_url; }
    bool isFinished() const { return m_finished; }

    // Stops the transfer; finished() follows with the Cancelled error.
    void abort();

signals:
    void downloadProgress(qint64 received, qint64 total); // total -1 when unknown
    void uploadProgress(qint64 sent, qint64 total);
    void finished();

private:
    friend class HttpClient;
    HttpReply(class HttpClient* client, HttpRequest request);

    void start();
    // Requests with a streamed body, and GETs whose sink may run on any
    // thread, go out on a connection of their own.
    void startUpload(const QList<QPair<QByteArray, QByteArray>>& headers);
    bool usesOwnConnection() const;
    void uploadEnded(int outcome);
    void releaseUpload();
    // Reads at most about `budget` bytes, then leaves the rest for later.
    void readAvailable(qint64 budget);
    // Keeps or streams a piece of the answer's body; false once finished.
    bool take(const QByteArray& data);
    static constexpr qint64 kReadBufferSize = 4 * 1024 * 1024;
    static constexpr qint64 kReadSlice = 2 * 1024 * 1024;
    static constexpr qint64 kReadPiece = 1024 * 1024;
    void hopFinished();
    // The hop's answer is complete in m_status and m_headers: follow a
    // redirect or finish.
    void concludeHop();
    void finish(const Error& error);
    bool hopIsRedirect() const;
    bool isRedirect() const;
    Error checkUrl(const QUrl& url) const;

    QPointer<class HttpClient> m_client;
    HttpRequest m_request;
    QPointer<QNetworkReply> m_hop;
    UploadConnection* m_upload = nullptr;
    QUrl m_url;
    QUrl m_firstUrl;
    int m_redirects = 0;
    int m_status = 0;
    qint64 m_received = 0;
    qint64 m_sent = 0;
    QByteArray m_body;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    Error m_error;
    bool m_finished = false;
    bool m_cancelled = false;
    bool m_readScheduled = false;
    QElapsedTimer m_timer;
};

// HTTP for the cloud clients, on QNetworkAccessManager; streamed request
// bodies, and answers for a sink that may run on any thread, on connections
// of their own (UploadConnection). Only https addresses, or http to 127.0.0.1
// or ::1, are reached; TLS errors fail. Redirects are followed by hand: at
// most kMaxRedirects, never from https to http, and the Authorization header
// goes only to the origin it was meant for. One log line per request (method,
// host, path, status, bytes, time) in the category "folivant.http"; no query,
// header or body is ever logged.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxRedirects = 10;
    static constexpr qint64 kMaxBufferedBody = 16 * 1024 * 1024;
    static QString errorDomain(); // "HttpClient"

    explicit HttpClient(QObject* parent = nullptr);
    ~HttpClient() override;

    // Whether an address may be reached at all.
    static bool isAllowedUrl(const QUrl& url);

    // Fails a transfer that receives nothing for this long (default 60 s).
    void setInactivityTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    int inactivityTimeout() const { return m_timeoutMs; }

    // Starts the request; the reply reports on this thread.
    HttpReply* send(HttpRequest request);

private:
    friend class HttpReply;
    QNetworkAccessManager* m_manager;
    int m_timeoutMs = 60000;
};

// "Bearer <token>", for the Authorization header.
QByteArray bearer(const QString& token);

QString errorDomainOf(HttpReply::ErrorCode code);
QString errorDomainOf(HttpStatus code);

} // namespace platform
