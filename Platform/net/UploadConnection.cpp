#include "UploadConnection.h"

#include <algorithm>

#include <http_parser.h>

#include <QCoreApplication>
#include <QHostAddress>
#include <QIODevice>
#include <QSslSocket>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include "foundation/ThreadHandOff.h"

#ifdef Q_OS_UNIX
#include <sys/socket.h>
#endif

namespace platform {

namespace {

// The body goes out in pieces of kPiece, each of which the socket hands to
// the system in one write (smaller ones cost more turns of this thread's
// loop and more wake-ups of the receiver), while less than kHighWater waits
// in the socket, at most kBurst bytes per turn of this thread's loop.
constexpr qint64 kPiece = 1024 * 1024;
constexpr qint64 kBurst = 4 * 1024 * 1024;
constexpr qint64 kHighWater = 1024 * 1024;
// The answer is read in pieces; reading stops while more than kMaxInFlight
// bytes of it wait for the caller.
constexpr qint64 kReadPiece = 256 * 1024;
constexpr qint64 kMaxInFlight = 4 * 1024 * 1024;
// Read buffers kept for use again, for a sink that keeps pieces a while.
constexpr qsizetype kMaxBuffers = 4;
// Qt stops taking the answer from the system while this much waits unread.
constexpr qint64 kReadBuffer = 2 * 1024 * 1024;
// While a long body streams into the sink, the system wakes this thread only
// once kLowWater bytes wait (or the peer closes): each wake-up costs the
// sender too, and the pieces arrive far faster than they are taken one by
// one. Once no bytes came for kLowWaterCheckMs, the thread wakes for every
// byte again until the next arrives, so a slow line is read as it comes. The
// last kLowWater + kLowWaterMargin bytes of the body are read as they come,
// so a piece that Qt holds back (a TLS record not yet whole) never keeps the
// rest waiting.
constexpr int kLowWater = 256 * 1024;
constexpr qint64 kLowWaterMargin = 64 * 1024;
constexpr int kLowWaterCheckMs = 20;
constexpr qint64 kProgressStep = 1024 * 1024;
constexpr qint64 kProgressMs = 100;
constexpr qint64 kMaxHeaderBytes = 64 * 1024;

bool holdsLineBreak(const QByteArray& text)
{
    return text.contains('\r') || text.contains('\n');
}

} // namespace

// http_parser's callbacks, forwarded to the connection.
struct ResponseParser
{
    http_parser parser;
    http_parser_settings settings;
    qint64 headerBytes = 0;

    explicit ResponseParser(UploadConnection* owner)
    {
        http_parser_init(&parser, HTTP_RESPONSE);
        parser.data = owner;
        http_parser_settings_init(&settings);
        settings.on_status = [](http_parser* p, const char* at, size_t length) {
            return counted(p, length) ? (of(p)->status(at, qint64(length)), 0) : 1;
        };
        settings.on_header_field = [](http_parser* p, const char* at, size_t length) {
            return counted(p, length) ? (of(p)->headerField(at, qint64(length)), 0) : 1;
        };
        settings.on_header_value = [](http_parser* p, const char* at, size_t length) {
            return counted(p, length) ? (of(p)->headerValue(at, qint64(length)), 0) : 1;
        };
        settings.on_headers_complete = [](http_parser* p) {
            of(p)->headersComplete(int(p->status_code));
            return 0;
        };
        settings.on_body = [](http_parser* p, const char* at, size_t length) {
            of(p)->body(at, qint64(length));
            return 0;
        };
        settings.on_message_complete = [](http_parser* p) {
            of(p)->messageComplete(int(p->status_code));
            return 0;
        };
    }

    static UploadConnection* of(http_parser* p) { return static_cast<UploadConnection*>(p->data); }
    // Bounds the answer's head, which the parser's global limit sets only loosely.
    static bool counted(http_parser* p, size_t length)
    {
        ResponseParser* self = of(p)->m_parser.get();
        self->headerBytes += qint64(length);
        return self->headerBytes <= kMaxHeaderBytes;
    }

    bool feed(const char* data, qint64 size)
    {
        const size_t parsed = http_parser_execute(&parser, &settings, data, size_t(size));
        return HTTP_PARSER_ERRNO(&parser) == HPE_OK && parsed == size_t(size);
    }
};

UploadConnection* UploadConnection::create(Request request)
{
    auto* connection = new UploadConnection(std::move(request));
    // A thread of its own: a long body is streamed without waiting for turns of the caller's event loop.
    auto* thread = new QThread;
    thread->setObjectName(QStringLiteral("upload connection"));
    connection->m_thread = thread;
    connection->moveToThread(thread);
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return connection;
}

void UploadConnection::run()
{
    QMetaObject::invokeMethod(this, &UploadConnection::begin, Qt::QueuedConnection);
}

UploadConnection::UploadConnection(Request request)
    : m_request(std::move(request))
    , m_parser(std::make_unique<ResponseParser>(this))
{
}

UploadConnection::~UploadConnection()
{
    // The body belongs to the thread that made it (the caller's, the main
    // thread): it is let go there.
    if (m_request.body && QCoreApplication::instance())
        platform::handOff::invokeQueued(QCoreApplication::instance(), [body = std::move(m_request.body)] {});
}

QPointer<QThread> UploadConnection::release(Ending ending)
{
    QThread* const thread = m_thread;
    // Waits until the body is no longer read, so the caller may use it again
    // (send it once more) as soon as this returns.
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_ended = true;
            if (m_socket)
                m_socket->abort();
        },
        Qt::BlockingQueuedConnection);
    platform::handOff::invokeQueued(this, [this, thread] {
        deleteLater(); // run as the thread finishes
        thread->quit();
    });
    if (ending == Ending::Wait)
        thread->wait();
    return thread;
}

void UploadConnection::abort()
{
    platform::handOff::invokeQueued(this, [this] { end(Cancelled); });
}

void UploadConnection::consumed(qint64 bytes)
{
    const qint64 before = m_inFlight.fetch_sub(bytes);
    if (before >= kMaxInFlight && before - bytes < kMaxInFlight)
        QMetaObject::invokeMethod(this, &UploadConnection::readResponse, Qt::QueuedConnection);
}

void UploadConnection::begin()
{
    m_timer = new QTimer(this);
    m_timer->setSingleShot(true);
    connect(m_timer, &QTimer::timeout, this, [this] { end(TimedOut); });
    touch();

    const QUrl& url = m_request.url;
    const bool tls = url.scheme() == u"https";
    const quint16 port = quint16(url.port(tls ? 443 : 80));
    QByteArray target = url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (url.hasQuery())
        target += '?' + url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
    if (QHostAddress(url.host()).protocol() == QAbstractSocket::IPv6Protocol)
        host = '[' + host + ']';
    if (url.port() != -1)
        host += ':' + QByteArray::number(url.port());

    m_total = m_request.body ? m_request.body->size() - m_request.body->pos() : 0;
    m_head = m_request.method + ' ' + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    if (m_request.body)
        m_head += "Content-Length: " + QByteArray::number(m_total) + "\r\n";
    m_head += "Accept-Encoding: identity\r\nConnection: close\r\n";
    for (const auto& [name, value] : std::as_const(m_request.headers)) {
        if (holdsLineBreak(name) || holdsLineBreak(value) || name.contains(':')) {
            end(Failed);
            return;
        }
        const QByteArray lower = name.toLower();
        if (lower == "host" || lower == "content-length" || lower == "connection"
            || lower == "transfer-encoding" || lower == "accept-encoding")
            continue; // set above
        m_head += name + ": " + value + "\r\n";
    }
    m_head += "\r\n";

    if (tls) {
        auto* socket = new QSslSocket(this);
        m_socket = socket;
        // TLS errors are not ignored: the handshake fails and errorOccurred follows.
        connect(socket, &QSslSocket::encrypted, this, &UploadConnection::sendBody);
        connect(socket, &QSslSocket::encryptedBytesWritten, this, [this] {
            touch();
            sendBody();
        });
        socket->connectToHostEncrypted(url.host(), port);
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QAbstractSocket::connected, this, &UploadConnection::sendBody);
        m_socket->connectToHost(url.host(), port);
    }
    m_socket->setReadBufferSize(kReadBuffer);
    connect(m_socket, &QAbstractSocket::bytesWritten, this, [this] {
        touch();
        sendBody();
    });
    connect(m_socket, &QAbstractSocket::readyRead, this, [this] {
        touch();
        m_arrived = true;
        readResponse();
        if (!m_ended)
            adjustLowWater();
    });
    connect(m_socket, &QAbstractSocket::disconnected, this, &UploadConnection::peerClosed);
    connect(m_socket, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError) {
            peerClosed();
        } else {
            m_failure = m_socket->errorString();
            end(Failed);
        }
    });
}

void UploadConnection::peerClosed()
{
    m_peerClosed = true;
    readResponse();
}

qint64 UploadConnection::unsentBytes() const
{
    qint64 waiting = m_socket->bytesToWrite();
    if (auto* tls = qobject_cast<QSslSocket*>(m_socket))
        waiting += tls->encryptedBytesToWrite();
    return waiting;
}

void UploadConnection::sendBody()
{
    if (m_ended || m_complete || !m_socket)
        return;
    if (!m_head.isEmpty()) {
        m_socket->write(m_head);
        m_head.clear();
    }
    qint64 burst = 0;
    while (m_sent < m_total && unsentBytes() < kHighWater) {
        if (burst >= kBurst) {
            // bytesWritten may not come (nothing waits): go on after other events.
            QMetaObject::invokeMethod(this, &UploadConnection::sendBody, Qt::QueuedConnection);
            break;
        }
        m_piece.resize(qMin(kPiece, m_total - m_sent));
        const qint64 n = m_request.body->read(m_piece.data(), m_piece.size());
        if (n <= 0) {
            end(Failed); // the body ended before its announced size
            return;
        }
        if (m_socket->write(m_piece.constData(), n) != n) {
            end(Failed);
            return;
        }
        m_sent += n;
        burst += n;
    }
    if (m_request.body && m_sent != m_progressReported
        && (m_sent - m_progressReported >= kProgressStep || m_sent == m_total)) {
        m_progressReported = m_sent;
        emit uploadProgress(m_sent, m_total);
    }
}

void UploadConnection::readResponse()
{
    while (!m_ended && m_socket && m_inFlight.load() < kMaxInFlight) {
        m_chunk = readPiece();
        if (m_chunk.isEmpty())
            break;
        const bool parsed = m_parser->feed(m_chunk.constData(), m_chunk.size());
        m_chunk.clear();
        if (!parsed && !m_ended) {
            m_failure = QString::fromLatin1(http_errno_description(HTTP_PARSER_ERRNO(&m_parser->parser)));
            end(Failed);
            return;
        }
    }
    if (!m_ended && m_peerClosed && m_socket->bytesAvailable() == 0) {
        m_parser->feed(nullptr, 0); // ends an answer that runs to the close
        if (!m_ended) {
            m_failure = QStringLiteral("the connection was closed before the answer ended");
            end(Failed);
        }
    }
}

QByteArray UploadConnection::readPiece()
{
    if (!m_request.sink)
        return m_socket->read(kReadPiece);
    // Pieces for the sink are read into buffers used again once the sink has
    // let go of them: fresh memory for every piece costs more than the copy.
    QByteArray* buffer = nullptr;
    for (QByteArray& candidate : m_buffers) {
        if (candidate.isDetached()) {
            buffer = &candidate;
            break;
        }
    }
    QByteArray spare;
    if (!buffer && m_buffers.size() < kMaxBuffers)
        buffer = &m_buffers.emplace_back();
    else if (!buffer)
        buffer = &spare;
    // Seen let go of on the sink's thread: its reads of the bytes are over.
    std::atomic_thread_fence(std::memory_order_acquire);
    buffer->resize(kReadPiece);
    const qint64 n = m_socket->read(buffer->data(), kReadPiece);
    buffer->resize(std::max<qint64>(n, 0));
    return *buffer;
}

void UploadConnection::adjustLowWater()
{
    const http_parser& parser = m_parser->parser;
    const bool longBody = m_request.sink && m_status >= 200 && m_status < 300
        && (parser.flags & F_CONTENTLENGTH) && !(parser.flags & F_CHUNKED)
        && parser.content_length > quint64(kLowWater + kLowWaterMargin);
    setLowWater(longBody ? kLowWater : 1);
}

void UploadConnection::setLowWater(int bytes)
{
    if (bytes == m_lowWater)
        return;
#ifdef Q_OS_UNIX
    // The socket's own descriptor, under TLS too.
    const auto descriptor = int(m_socket->socketDescriptor());
    if (descriptor < 0 || ::setsockopt(descriptor, SOL_SOCKET, SO_RCVLOWAT, &bytes, sizeof bytes) != 0)
        return;
#else
    return;
#endif
    m_lowWater = bytes;
    if (!m_lowWaterCheck) {
        m_lowWaterCheck = new QTimer(this);
        m_lowWaterCheck->setInterval(kLowWaterCheckMs);
        connect(m_lowWaterCheck, &QTimer::timeout, this, [this] {
            if (!m_arrived)
                setLowWater(1);
            m_arrived = false;
        });
    }
    if (bytes > 1) {
        m_arrived = false;
        m_lowWaterCheck->start();
    } else
        m_lowWaterCheck->stop();
}

void UploadConnection::touch()
{
    if (m_timer)
        m_timer->start(m_request.inactivityTimeoutMs);
}

void UploadConnection::status(const char* at, qint64 length)
{
    m_reason.append(at, length);
}

void UploadConnection::headerField(const char* at, qint64 length)
{
    if (m_inValue) {
        m_headers.append({m_field, m_value.trimmed()});
        m_field.clear();
        m_value.clear();
        m_inValue = false;
    }
    m_field.append(at, length);
}

void UploadConnection::headerValue(const char* at, qint64 length)
{
    m_inValue = true;
    m_value.append(at, length);
}

void UploadConnection::headersComplete(int status)
{
    if (m_inValue)
        m_headers.append({m_field, m_value.trimmed()});
    m_field.clear();
    m_value.clear();
    m_inValue = false;
    if (status >= 200) {
        m_status = status;
        emit responseHead(status, m_headers, m_reason.trimmed());
    } else
        m_headers.clear(); // an interim answer (100 Continue): the real one follows
    m_reason.clear();
    m_parser->headerBytes = 0;
}

void UploadConnection::body(const char* at, qint64 length)
{
    if (m_ended)
        return;
    // A piece that is the whole chunk read is handed on as it is, not copied.
    const QByteArray piece
        = at == m_chunk.constData() && length == m_chunk.size() ? m_chunk : QByteArray(at, length);
    if (m_request.sink && m_status >= 200 && m_status < 300) {
        m_sunk += length;
        if (!m_request.sink(piece)) {
            end(SinkFailed);
            return;
        }
        // Every step, and often enough on a slow line.
        if (m_sunk - m_sunkReported >= kProgressStep || !m_sunkClock.isValid()
            || m_sunkClock.elapsed() >= kProgressMs) {
            m_sunkReported = m_sunk;
            m_sunkClock.start();
            emit sunk(m_sunk);
        }
        return;
    }
    m_inFlight += length;
    emit bodyData(piece);
}

void UploadConnection::messageComplete(int status)
{
    if (status < 200)
        return;
    // The answer may come before the whole body went out (a refusal): the
    // exchange is over either way.
    m_complete = true;
    if (m_sunk != m_sunkReported)
        emit sunk(m_sunk);
    end(Completed);
}

void UploadConnection::end(Outcome outcome)
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_timer)
        m_timer->stop();
    if (m_lowWaterCheck)
        m_lowWaterCheck->stop();
    if (m_socket)
        m_socket->abort();
    if (outcome == Failed)
        emit failedBecause(m_failure.isEmpty() ? QStringLiteral("the connection failed") : m_failure);
    emit finished(outcome);
}

} // namespace platform
