#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QThread>
#include <QUrl>

class QAbstractSocket;
class QIODevice;
class QThread;
class QTimer;

namespace platform {

struct ResponseParser;

// One HTTP/1.1 exchange on a socket and a thread of its own: a streamed request
// body goes out in large pieces without a turn of the caller's event loop for
// each, and the body of a successful answer can go to a sink on that thread as
// it arrives. The caller checks the address and the headers; TLS errors fail
// the connection. Reports arrive through queued signals on the thread that
// started it, which calls release() once it needs no more.
class UploadConnection : public QObject
{
    Q_OBJECT
public:
    enum Outcome {
        Completed, // a whole answer arrived
        Failed, // connection, TLS or protocol failure
        TimedOut,
        Cancelled,
        SinkFailed, // the sink refused a piece
    };

    struct Request
    {
        QByteArray method;
        QUrl url;
        QList<QPair<QByteArray, QByteArray>> headers;
        std::shared_ptr<QIODevice> body; // open, at its start; none for a GET
        int inactivityTimeoutMs = 60000;
        // When set, the body of a 2xx answer goes here, on the connection's
        // thread, instead of to bodyData; nothing more is read while it runs.
        std::function<bool(const QByteArray& data)> sink;
    };

    // Makes the connection, which lives on a thread of its own. Connect to its
    // signals, then run() it: a short exchange may be over before the caller
    // would otherwise have connected.
    static UploadConnection* create(Request request);
    // Starts the exchange.
    void run();

    // Stops the exchange; finished(Cancelled) follows unless it had ended.
    void abort();
    // The caller has handled this many bytes of bodyData: more may be read.
    void consumed(qint64 bytes);
    // Closes the connection, waits until the body is no longer read, and has
    // the object deleted on its own thread. The caller makes no other call
    // afterwards. Whoever is about to end its own thread waits for the
    // connection's thread too (`Ending::Wait`, or later through the thread
    // returned, which lives on the caller's thread until it has finished), so
    // nothing of it outlives the loop that would delete it.
    enum class Ending { Later, Wait };
    QPointer<QThread> release(Ending ending = Ending::Later);

signals:
    void uploadProgress(qint64 sent, qint64 total);
    // The final answer's head; `reason` is its reason phrase.
    void responseHead(
        int status, const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& reason);
    void bodyData(const QByteArray& data);
    // The bytes given to the sink so far; the last report comes before finished().
    void sunk(qint64 bytes);
    void finished(int outcome);
    // Why the exchange failed (the socket's error, or what is wrong with the
    // answer: a malformed head, a body that does not end as its framing
    // says); comes just before finished(Failed).
    void failedBecause(const QString& reason);

private:
    explicit UploadConnection(Request request);
    ~UploadConnection() override;

    void begin();
    void sendBody();
    void readResponse();
    void peerClosed();
    void end(Outcome outcome);
    void touch(); // restarts the inactivity timer
    // How many bytes wait in the system before this thread is woken.
    void adjustLowWater();
    void setLowWater(int bytes);
    QByteArray readPiece();
    qint64 unsentBytes() const;

    // The response parser's callbacks reach these.
    friend struct ResponseParser;
    void status(const char* at, qint64 length);
    void headerField(const char* at, qint64 length);
    void headerValue(const char* at, qint64 length);
    void headersComplete(int status);
    void body(const char* at, qint64 length);
    void messageComplete(int status);

    Request m_request;
    QThread* m_thread = nullptr;
    QAbstractSocket* m_socket = nullptr;
    QTimer* m_timer = nullptr;
    QTimer* m_lowWaterCheck = nullptr;
    int m_lowWater = 1;
    bool m_arrived = false; // bytes came since the last check
    std::unique_ptr<ResponseParser> m_parser;
    QByteArray m_head;
    QByteArray m_piece;
    QByteArray m_chunk; // what the parser is reading
    std::vector<QByteArray> m_buffers; // read into again once the sink let go
    int m_status = 0;
    qint64 m_sunk = 0;
    qint64 m_sunkReported = 0;
    QElapsedTimer m_sunkClock; // since the last report
    qint64 m_total = 0;
    qint64 m_sent = 0;
    qint64 m_progressReported = -1;
    QList<QPair<QByteArray, QByteArray>> m_headers;
    QByteArray m_reason;
    QString m_failure;
    QByteArray m_field;
    QByteArray m_value;
    bool m_inValue = false;
    bool m_complete = false;
    bool m_peerClosed = false;
    bool m_ended = false;
    std::atomic<qint64> m_inFlight {0};
};

} // namespace platform
