#pragma once

#include <memory>
#include <optional>

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include "net/HTTPRequestHead.h"
#include "net/HTTPServer.h"

class QTcpSocket;

namespace platform {

class HTTPResponse;

// One accepted HTTP/1.1 connection, serving one request at a time on the
// main thread. Applications subclass it and override the hooks; the base
// reads and checks requests, reads bodies in chunks and sends responses as
// fast as the peer drains them.
class HTTPConnection : public QObject
{
    Q_OBJECT

public:
    // Largest piece of a request body handed to processBodyData().
    static constexpr qint64 kBodyChunkSize = 32768;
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

    // Takes over the socket; a subclass's constructor is its set-up hook.
    HTTPConnection(QTcpSocket* socket, HTTPServer* server);
    ~HTTPConnection() override;

    // The peer, IPv4 peers of a dual-stack listener shown as IPv4.
    QHostAddress peerAddress() const;
    quint16 peerPort() const;

    // Drops the connection at once.
    void abort();

signals:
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

    void readAvailable();
    void processInput();
    bool beginRequest(const QByteArray& headBytes);
    void deliverBody();
    void respond();
    void sendResponse(std::unique_ptr<HTTPResponse> response, bool headOnly);
    void sendError(int status, bool close, const QList<QPair<QByteArray, QByteArray>>& extraHeaders = {});
    void writeMore();
    enum class DirectSend { Sent, Wait, Yield };
    // Sends `pending` and then the file segment from the file straight to
    // the socket, while the socket takes them and up to a share of the
    // thread's time; what is not sent stays in both. Sent when all went;
    // Wait when the socket is full or the rest must go through its buffer;
    // Yield when the share is used up.
    DirectSend sendDirectly(QByteArray& pending, Segment& segment);
    void finishResponse();
    // Waits for the next request head, at most the server's head timeout.
    void awaitHead();

    QTcpSocket* m_socket;
    QPointer<HTTPServer> m_server;
    State m_state = State::ReadingHead;
    QByteArray m_input;
    HTTPRequestHead::Scan m_scan;
    HTTPRequestHead m_request;
    QString m_path;
    qint64 m_bodyRemaining = 0;
    bool m_closeAfterResponse = false;
    QTimer m_headTimer;

    std::unique_ptr<HTTPResponse> m_response;
    QList<Segment> m_segments;
    bool m_responseFailed = false;
    // Cleared when the body's file cannot be sent from directly.
    bool m_sendFromFile = true;
};

} // namespace platform
