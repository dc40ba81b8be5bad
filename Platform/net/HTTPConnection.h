#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QDeadlineTimer>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "net/HTTPRequestHead.h"
#include "net/HTTPServer.h"

namespace platform {

class HTTPFileResponse;
class HTTPResponse;
class SocketPoller;

// One accepted HTTP/1.1 connection, serving one request at a time on the
// main thread. Applications subclass it and override the hooks; the base
// reads and checks requests, reads bodies in chunks and sends responses as
// fast as the peer drains them. It works on the socket's descriptor itself:
// requests are received into its own buffer and answers sent from it (a
// file's bytes straight from the file), with no socket object between.
class HTTPConnection : public QObject
{
    Q_OBJECT

public:
    // Largest piece of a request body handed to processBodyData(): a body
    // is received in pieces this large, each into a buffer of its own.
    static constexpr qint64 kBodyChunkSize = 256 * 1024;
    // More ranges than this in one request are answered with the whole body.
    static constexpr int kMaxRanges = 64;

    struct ByteRange
    {
        qint64 first;
        qint64 last; // inclusive
    };
    // A Range header ("bytes=0-99,200-,-50") against a body of `length` bytes.
    // nullopt when it is not a byte-range set we answer, or its ranges ask for
    // more bytes than the body holds (the whole body is sent then); an empty
    // list when no range is satisfiable. Overlapping and adjacent ranges come
    // out merged, in ascending order.
    static std::optional<QList<ByteRange>> parseRanges(const QByteArray& header, qint64 length);
    // The file a request path (percent-encoded, starting with "/") names inside
    // `root`, "index.html" for a path ending in "/"; empty when it names
    // nothing inside the root.
    static QString filePathInRoot(const QString& root, const QString& path);

    // Takes over the connected socket's descriptor (closed with the
    // connection); a subclass's constructor is its set-up hook.
    HTTPConnection(qintptr socketDescriptor, HTTPServer* server);
    ~HTTPConnection() override;

    // The peer, IPv4 peers of a dual-stack listener shown as IPv4.
    QHostAddress peerAddress() const;
    quint16 peerPort() const;

    // Drops the connection at once.
    void abort();

signals:
    // The connection ended (the peer left, a failure, or after its last
    // answer); emitted once.
    void closed();

protected:
    // Methods answered besides refusing with 405 (default: GET and HEAD).
    virtual bool supportsMethod(const QByteArray& method, const QString& path) const;
    // Whether a request of that method carries a body (default: POST).
    virtual bool expectsRequestBody(const QByteArray& method, const QString& path) const;
    // Admits a body of the announced length before it is read (default: yes);
    // a refused one is answered with 403 and the connection closed.
    virtual bool admitsBody(const QString& path, qint64 length);
    // One piece of the body, in arrival order, at most kBodyChunkSize bytes.
    // The chunk is never changed afterwards: it may be kept (shared) rather
    // than copied.
    virtual void processBodyData(const QByteArray& chunk);
    // The answer to a request, after its whole body arrived; none is a 404.
    // `path` is the request target without its query, still percent-encoded.
    virtual std::unique_ptr<HTTPResponse> httpResponse(const QByteArray& method, const QString& path);
    // Whether the folder at the file path may be listed.
    virtual bool isBrowseable(const QString& folderPath);
    virtual QString createBrowseableIndex(const QString& folderPath);
    virtual QString createNonBrowseableIndex(const QString& folderPath);
    // The file a request path names inside the document root ("index.html"
    // for a path ending in "/"); empty when it names nothing inside the root.
    virtual QString filePathForURI(const QString& path) const;
    // The regular file a request path names in the document root ("index.html"
    // for a path ending in "/"), opened from the root's open folder when
    // nothing but folders lies on the way; nullptr otherwise (a symlink on
    // the way, nothing there), and the caller goes by filePathForURI().
    // `name` gets the file's name.
    std::unique_ptr<HTTPFileResponse> openFileInRoot(const QString& path, QString* name) const;

    // For httpResponse(), which then returns none: the answer is given later
    // by respondLater(), and nothing more is read from the peer meanwhile.
    void deferResponse();
    void respondLater(std::unique_ptr<HTTPResponse> response);
    // For processBodyData(): no more of the body is read or handed over
    // until resumeBody(), so that a slow consumer bounds what waits in memory.
    void pauseBody();
    void resumeBody();
    // For admitsBody(): the status a refused body is answered with (403
    // unless set).
    void setRefusalStatus(int status) { m_refusalStatus = status; }
    // The host a request is addressed to: an absolute-form target's own
    // (whatever the Host header says, RFC 9112 section 3.2.2), else the Host
    // header; null when neither gives one.
    QByteArray requestHost() const { return m_requestHost; }

    const HTTPRequestHead& request() const { return m_request; }
    HTTPServer* server() const { return m_server; }
    QString documentRoot() const;

private:
    enum class State { ReadingHead, ReadingBody, Responding, Closing };
    // The response being sent: literal pieces and ranges of the body.
    struct Segment
    {
        QByteArray literal;
        qint64 offset = 0;
        qint64 length = 0;
    };

    // Receives what the socket holds while a request is being read.
    void readAvailable();
    // Sends on once the socket has room again.
    void writeAvailable();
    // Answers what the input holds, request after request.
    void processInput();
    bool beginRequest(const QByteArray& headBytes);
    void deliverBody();
    // Makes the input one of the body's earlier buffers, when one is free.
    void reuseBodyBuffer();
    void respond();
    void sendResponse(std::unique_ptr<HTTPResponse> response, bool headOnly);
    void sendError(int status, bool close, const QList<QPair<QByteArray, QByteArray>>& extraHeaders = {});
    void writeMore();
    // Goes on with a response after a pause, then with requests waiting.
    void continueResponse();
    enum class DirectSend { Sent, Wait, Yield, Buffered };
    // Sends what is queued and then the file segment from the file straight
    // to the socket, up to `share` bytes: Sent when all went; Wait when the
    // socket is full (or failed); Yield when the share is used up; Buffered
    // when the file must go through the output buffer instead.
    DirectSend sendDirectly(Segment& segment, qint64& share);
    // Sends what is queued (with `flags` added, such as MSG_MORE). False while
    // some is left, and then the socket's room is waited for, or when the
    // connection failed and was closed.
    bool flushOutput(int flags = 0);
    // Has writeAvailable() called once the socket has room.
    void waitForRoom();
    // What the poller watches the socket for.
    void watch(bool read, bool write);
    void finishResponse();
    // Closes once everything queued has been sent.
    void closeWhenSent();
    // Closes the socket now and tells of it once.
    void closeSocket();
    // Waits for the next request head, at most the server's head timeout.
    void awaitHead();
    // A body byte arrived or an answer's byte left: the transfer deadline
    // starts again.
    void madeProgress();
    void armDeadline(int timeout);
    void checkDeadline();

    int m_socket;
    QPointer<HTTPServer> m_server;
    // Watches the socket; kept by each connection, which may outlive the server.
    std::shared_ptr<SocketPoller> m_poller;
    bool m_watchingRead = false;
    bool m_watchingWrite = false;
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
    bool m_closedSignalled = false;
    State m_state = State::ReadingHead;
    QByteArray m_input;
    QByteArray m_headBytes; // the head being answered
    HTTPRequestHead::Scan m_scan;
    HTTPRequestHead m_request;
    QString m_path;
    QByteArray m_requestHost;
    qint64 m_bodyRemaining = 0;
    QList<QByteArray> m_bodyBuffers; // the body's pieces handed on, newest last
    bool m_bodyPaused = false;
    bool m_responseDeferred = false;
    int m_refusalStatus = 403;
    bool m_closeAfterResponse = false;
    // The timer runs on while requests come and bytes move; each firing
    // checks the deadline that the last head awaited or the last progress
    // set.
    QTimer m_deadlineTimer;
    QDeadlineTimer m_deadline;
    QDeadlineTimer m_timerFires; // when the running timer fires

    std::unique_ptr<HTTPResponse> m_response;
    QList<Segment> m_segments;
    // Bytes to send, of which the first m_outputSent have gone.
    QByteArray m_output;
    qsizetype m_outputSent = 0;
    bool m_closeWhenSent = false;
    // Set while the socket's room is awaited.
    bool m_waitingForRoom = false;
    bool m_responseFailed = false;
    // Cleared when the body's file cannot be sent from directly.
    bool m_sendFromFile = true;
};

} // namespace platform
