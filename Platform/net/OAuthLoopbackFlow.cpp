#include "OAuthLoopbackFlow.h"

#include <QCryptographicHash>
#include <QDesktopServices>
#include <QHostAddress>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrlQuery>

#include "net/HTTPRequestHead.h"

namespace platform {

namespace {

// A function-local static holds one opener for the process; while it is empty, openInBrowser()
// falls back to QDesktopServices.
OAuthLoopbackFlow::BrowserOpener& opener()
{
    static OAuthLoopbackFlow::BrowserOpener current;
    return current;
}

// Random bytes from the system generator, base64url-encoded without padding: 24 bytes give 32
// characters for the state, 48 give 64 for the verifier.
QString randomText(int bytes)
{
    QByteArray data(bytes, Qt::Uninitialized);
    QRandomGenerator::system()->generate(data.begin(), data.end());
    return QString::fromLatin1(data.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

// Each accepted connection is aborted after this long, so a silent client cannot keep a socket
// open.
constexpr int kConnectionTimeoutMs = 10000;

// Builds a complete response with Content-Length and Connection: close, so the browser knows where
// the page ends.
void answer(QTcpSocket* socket, int status, const QByteArray& reason, const QByteArray& text)
{
    const QByteArray page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + text
        + "</title></head><body><p>" + text + "</p></body></html>";
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
        + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
          "Content-Length: "
        + QByteArray::number(page.size()) + "\r\n\r\n" + page);
    // The answer outlives the flow: whoever ends the sign-in may let the flow
    // go at once, and the page must still reach the browser. The socket goes
    // once it has closed (or after its connection timeout).
    socket->setParent(nullptr);
    socket->disconnectFromHost();
    if (socket->state() == QAbstractSocket::UnconnectedState)
        socket->deleteLater(); // already closed: no disconnected() follows
}

} // namespace

void OAuthLoopbackFlow::setBrowserOpener(BrowserOpener browserOpener)
{
    opener() = std::move(browserOpener);
}

bool OAuthLoopbackFlow::openInBrowser(const QUrl& url)
{
    if (opener())
        return opener()(url);
    return QDesktopServices::openUrl(url);
}

QString OAuthLoopbackFlow::errorDomain()
{
    return QStringLiteral("OAuthLoopbackFlow");
}

OAuthLoopbackFlow::OAuthLoopbackFlow(QObject* parent)
    : QObject(parent)
    , m_state(randomText(24))
    , m_verifier(randomText(48))
{
    m_timeout.setSingleShot(true);
    m_timeout.setInterval(kTimeoutMs);
    // A timeout ends the flow as not returned.
    connect(&m_timeout, &QTimer::timeout, this, [this] { stop(false); });
}

OAuthLoopbackFlow::~OAuthLoopbackFlow() = default;

bool OAuthLoopbackFlow::listen(quint16 port, Error* error)
{
    // On failure the server is deleted and m_server reset, so redirectUri() stays empty and
    // isListening() false.
    m_server = new QTcpServer(this);
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        const QString reason = m_server->errorString();
        delete m_server;
        m_server = nullptr;
        return fail(error, CannotListen, QStringLiteral("cannot listen for the sign-in: ") + reason);
    }
    connect(m_server, &QTcpServer::newConnection, this, &OAuthLoopbackFlow::accept);
    // The overall timeout only starts once listening; setTimeout() called before then changes its
    // length.
    m_timeout.start();
    return true;
}

QString OAuthLoopbackFlow::redirectUri() const
{
    if (!m_server)
        return {};
    // The port is read back from the server, so with port 0 the address names the port the system
    // chose.
    return QStringLiteral("http://127.0.0.1:%1%2")
        .arg(m_server->serverPort())
        .arg(QLatin1String(kCallbackPath));
}

QString OAuthLoopbackFlow::codeChallenge() const
{
    // SHA-256 over the verifier's Latin-1 bytes gives 32 bytes, which base64url without padding
    // turns into 43 characters.
    return QString::fromLatin1(QCryptographicHash::hash(m_verifier.toLatin1(), QCryptographicHash::Sha256)
                                   .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
}

bool OAuthLoopbackFlow::isListening() const
{
    return m_server && m_server->isListening();
}

bool OAuthLoopbackFlow::openBrowser(const QUrl& signInPage)
{
    return openInBrowser(signInPage);
}

void OAuthLoopbackFlow::cancel()
{
    stop(false);
}

void OAuthLoopbackFlow::accept()
{
    // Each socket belongs to the flow until answered, is deleted once it disconnects, and is
    // aborted after kConnectionTimeoutMs. The timer's context is the socket, so it cannot fire
    // after the socket is gone.
    while (m_server && m_server->hasPendingConnections()) {
        QTcpSocket* socket = m_server->nextPendingConnection();
        socket->setParent(this);
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
        QTimer::singleShot(kConnectionTimeoutMs, socket, [socket] { socket->abort(); });
    }
}

void OAuthLoopbackFlow::readFrom(QTcpSocket* socket)
{
    // A partial head from earlier reads is kept in a dynamic property on the socket and joined
    // with the new bytes.
    QByteArray buffer = socket->property("pending").toByteArray() + socket->readAll();
    HTTPRequestHead::Scan scan;
    const qsizetype length = HTTPRequestHead::headLength(buffer, scan);
    // A negative length is answered 431; zero means the head is not complete yet.
    if (length < 0) {
        answer(socket, 431, "Request Header Fields Too Large", "Bad request.");
        return;
    }
    if (length == 0) {
        socket->setProperty("pending", buffer);
        return;
    }
    HTTPRequestHead::Error error;
    const auto head = HTTPRequestHead::parse(buffer.left(length), &error);
    socket->setProperty("pending", QByteArray());
    // After the flow has ended every request is answered 400, so a second return cannot emit
    // returned() again.
    if (m_ended || !head || head->method != "GET") {
        answer(socket, 400, "Bad Request", "Bad request.");
        return;
    }
    const QUrl url(redirectUri().section(u'/', 0, 2) + QString::fromLatin1(head->target), QUrl::StrictMode);
    const QUrlQuery query(url);
    if (!url.isValid() || url.path() != QLatin1String(kCallbackPath)
        || query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != m_state) {
        answer(socket, 400, "Bad Request", "This sign-in answer is not the one expected.");
        return;
    }
    // The browser is answered before returned() is emitted.
    answer(socket, 200, "OK", "You can close this window and return to the application.");
    QPointer<OAuthLoopbackFlow> self = this; // a receiver may let the flow go
    emit returned(url);
    if (self)
        stop(true);
}

void OAuthLoopbackFlow::stop(bool returned)
{
    // m_ended makes stop() act once, so ended() is emitted once, whichever of return, cancel or
    // timeout comes first.
    if (m_ended)
        return;
    m_ended = true;
    m_timeout.stop();
    // Closing stops new connections; sockets already accepted go on until answered or timed out.
    if (m_server)
        m_server->close();
    emit ended(returned);
}

} // namespace platform
