/*
 * Accepts TCP connections and turns each into a connection object, and keeps an open descriptor
 * for the document root. The listener passes the raw descriptor of each accepted socket to
 * acceptConnection(). That method asks m_limiter whether the peer may connect. If it may, the
 * factory builds a connection, which goes into m_connections until its closed() signal releases
 * the peer's slot; if not, refuse() answers 503. start() listens, hooks the event dispatcher's
 * awake() signal so the root is checked again on each loop turn, and publishes the service. stop()
 * undoes all of this.
 */
#include "net/HTTPServer.h"

#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractEventDispatcher>
#include <QFile>
#include <QLoggingCategory>
#include <QTcpServer>
#include <QTcpSocket>

#include "net/BonjourPublisher.h"
#include "net/HTTPConnection.h"
#include "net/SocketPoller.h"

Q_DECLARE_LOGGING_CATEGORY(lcHttp)

namespace platform {

namespace {

// A listener that hands each accepted socket's descriptor on, without
// making a socket object of it: connections work on the descriptor.
class DescriptorListener : public QTcpServer
{
public:
    DescriptorListener(std::function<void(qintptr)> accepted, QObject* parent)
        : QTcpServer(parent)
        , m_accepted(std::move(accepted))
    {
    }

protected:
    void incomingConnection(qintptr socket) override { m_accepted(socket); }

private:
    std::function<void(qintptr)> m_accepted;
};

} // namespace

// The default factory makes a plain HTTPConnection; setConnectionClass() or setConnectionFactory()
// replace it.
HTTPServer::HTTPServer(QObject* parent)
    : QObject(parent)
    , m_factory([](qintptr socket, HTTPServer* server) { return new HTTPConnection(socket, server); })
{
}

HTTPServer::~HTTPServer()
{
    stop();
    closeDocumentRoot();
}

void HTTPServer::setDocumentRoot(const QString& path)
{
    // Closing first keeps a descriptor opened for the old path from being returned for the new
    // one.
    closeDocumentRoot();
    m_documentRoot = path;
    m_encodedRoot = QFile::encodeName(path);
}

void HTTPServer::closeDocumentRoot()
{
    if (m_rootFd >= 0)
        ::close(m_rootFd);
    m_rootFd = -1;
    m_rootLookedAt = false;
}

int HTTPServer::documentRootDescriptor()
{
    // A relative root always yields -1, before anything on disk is looked at.
    if (!m_documentRoot.startsWith(QLatin1Char('/')))
        return -1;
    if (m_rootLookedAt && m_rootFd >= 0)
        return m_rootFd;
    // The open folder is used while the root's path leads to it; a folder
    // moved, or another put in its place or linked there, is opened anew.
    // The open descriptor keeps its inode number from being reused.
    struct stat now = {};
    if (::stat(m_encodedRoot.constData(), &now) != 0 || !S_ISDIR(now.st_mode)) {
        closeDocumentRoot();
        return -1;
    }
    // Without an event loop to tell turns apart, every call looks.
    m_rootLookedAt = bool(m_turnConnection);
    // The same device and inode mean the path still names the opened folder. If the folder is
    // renamed and a new one made at the path, the inode differs and the new one is opened.
    if (m_rootFd >= 0 && now.st_dev == m_rootDevice && now.st_ino == m_rootInode)
        return m_rootFd;
    closeDocumentRoot();
    // The path may change after stat(), so the identity is taken by fstat() on what was actually
    // opened.
    const int fd = ::open(m_encodedRoot.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    struct stat opened = {};
    if (fd < 0 || ::fstat(fd, &opened) != 0) {
        if (fd >= 0)
            ::close(fd);
        return -1;
    }
    m_rootFd = fd;
    m_rootDevice = opened.st_dev;
    m_rootInode = opened.st_ino;
    m_rootLookedAt = bool(m_turnConnection);
    return m_rootFd;
}

const std::shared_ptr<SocketPoller>& HTTPServer::poller()
{
    if (!m_poller)
        m_poller = std::make_shared<SocketPoller>();
    return m_poller;
}

QString HTTPServer::errorDomain()
{
    return QStringLiteral("HTTPServer");
}

void HTTPServer::setPublisher(std::unique_ptr<BonjourPublisher> publisher)
{
    // The old publisher withdraws its announcement before it is destroyed.
    if (m_publisher)
        m_publisher->unpublish();
    m_publisher = std::move(publisher);
}

bool HTTPServer::start(Error* error)
{
    // Files go out by sendfile, which has no flag against the signal a
    // reader that has gone away raises: that signal would end the whole
    // process, so it is ignored and the error it comes with is what counts.
    static const bool brokenPipesIgnored = [] { return ::signal(SIGPIPE, SIG_IGN) != SIG_ERR; }();
    Q_UNUSED(brokenPipesIgnored);
    stop();
    auto* listener = new DescriptorListener([this](qintptr socket) { acceptConnection(socket); }, this);
    bool listening = listener->listen(m_address, m_port);
    // The fallback is tried only when a privileged port was refused for lack of rights. For
    // example, port 80 without privilege gives 8080, and listeningPort() then reports 8080.
    if (!listening && m_port < 1024 && m_fallbackPort != 0
        && listener->serverError() == QAbstractSocket::SocketAccessError) {
        qCInfo(lcHttp) << "port" << m_port << "needs privileges; using" << m_fallbackPort;
        listening = listener->listen(m_address, m_fallbackPort);
    }
    if (!listening) {
        const QString reason = listener->errorString();
        qCWarning(lcHttp) << "cannot listen on port" << m_port << reason;
        delete listener;
        return fail(error, AddressNotAvailable, tr("Cannot listen on port %1: %2").arg(m_port).arg(reason));
    }
    m_listener = listener;
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
        m_turnConnection
            = connect(dispatcher, &QAbstractEventDispatcher::awake, this, [this] { m_rootLookedAt = false; });
    qCInfo(lcHttp) << "listening on port" << m_listener->serverPort() << "serving" << m_documentRoot;

    if (!m_publisher)
        m_publisher = BonjourPublisher::createDefault();
    // Without a service type nothing is published, though a default publisher is still created.
    if (!m_type.isEmpty())
        m_publisher->publish(m_type, m_domain, m_name, m_listener->serverPort());
    return true;
}

void HTTPServer::stop()
{
    if (!m_listener)
        return;
    if (m_publisher)
        m_publisher->unpublish();
    m_listener->close();
    delete m_listener;
    m_listener = nullptr;
    // std::exchange leaves the member empty, so documentRootDescriptor() sees no event loop
    // afterwards.
    disconnect(std::exchange(m_turnConnection, {}));
    m_rootLookedAt = false;
    // The list is emptied before the limiter is replaced. A closed() handler that fires later then
    // finds nothing to remove and releases nothing into the new limiter.
    const auto connections = std::exchange(m_connections, {});
    m_limiter = ConnectionLimiter::forDescriptorShare(2, 1024);
    for (const QPointer<HTTPConnection>& connection : connections) {
        if (connection) {
            connection->abort();
            connection->deleteLater();
        }
    }
}

bool HTTPServer::isRunning() const
{
    return m_listener && m_listener->isListening();
}

quint16 HTTPServer::listeningPort() const
{
    return isRunning() ? m_listener->serverPort() : 0;
}

void HTTPServer::acceptConnection(qintptr socket)
{
    // If getpeername() fails, peer stays a null address and the limiter still counts under it.
    sockaddr_storage address = {};
    socklen_t length = sizeof address;
    QHostAddress peer;
    if (::getpeername(int(socket), reinterpret_cast<sockaddr*>(&address), &length) == 0)
        peer = QHostAddress(reinterpret_cast<const sockaddr*>(&address));
    if (!m_limiter.admit(peer)) {
        refuse(socket);
        return;
    }
    HTTPConnection* connection = m_factory(socket, this);
    m_connections.append(connection);
    // The handler captures peer, so the slot released is the one admit() counted. The removeAll()
    // check prevents a double release.
    connect(connection, &HTTPConnection::closed, this, [this, connection, peer] {
        if (m_connections.removeAll(connection) > 0)
            m_limiter.release(peer);
        connection->deleteLater();
    });
}

void HTTPServer::refuse(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    // If the descriptor cannot be wrapped, it is closed directly so it is not leaked.
    if (!socket->setSocketDescriptor(descriptor)) {
        ::close(int(descriptor));
        delete socket;
        return;
    }
    qCInfo(lcHttp) << "too many connections; refusing" << socket->peerAddress().toString();
    // The socket is owned by the server until either signal deletes it.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    connect(socket, &QTcpSocket::errorOccurred, socket, &QObject::deleteLater);
    socket->write("HTTP/1.1 503 Service Unavailable\r\nContent-Length: 0\r\nConnection: close\r\n"
                  "Retry-After: 10\r\n\r\n");
    socket->disconnectFromHost();
}

} // namespace platform
