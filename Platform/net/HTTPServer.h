#pragma once

#include <functional>
#include <memory>

#include <sys/types.h>

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "foundation/Error.h"
#include "net/ConnectionLimiter.h"

class QTcpServer;

namespace platform {

class BonjourPublisher;
class HTTPConnection;
class SocketPoller;

// An HTTP server on the main thread's event loop that makes one object of the
// application's connection class per accepted connection and announces itself
// over DNS-SD once it listens.
class HTTPServer : public QObject
{
    Q_OBJECT

public:
    // Makes the connection object for an accepted socket's descriptor.
    using ConnectionFactory = std::function<HTTPConnection*(qintptr, HTTPServer*)>;

    explicit HTTPServer(QObject* parent = nullptr);
    ~HTTPServer() override;

    // Bonjour service type, domain ("local.") and name ("" is the machine's name).
    void setType(const QString& type) { m_type = type; }
    QString type() const { return m_type; }
    void setDomain(const QString& domain) { m_domain = domain; }
    void setName(const QString& name) { m_name = name; }

    template <class Connection> void setConnectionClass()
    {
        m_factory = [](qintptr socket, HTTPServer* server) { return new Connection(socket, server); };
    }
    void setConnectionFactory(ConnectionFactory factory) { m_factory = std::move(factory); }

    // The folder served; requests never reach outside it.
    void setDocumentRoot(const QString& path);
    QString documentRoot() const { return m_documentRoot; }
    // The folder the document root names now, kept open while it names the
    // same one; -1 when it names no folder. While serving, the path is looked
    // at once per turn of the event loop: requests answered in the same turn
    // share the look.
    int documentRootDescriptor();

    // The port asked for (default 80); listeningPort() is the one in use.
    void setPort(quint16 port) { m_port = port; }
    quint16 port() const { return m_port; }
    // Where to listen (default: every interface, IPv4 and IPv6).
    void setInterfaceAddress(const QHostAddress& address) { m_address = address; }
    // When a port below 1024 is refused for lack of privilege, this one is used
    // instead (0: none). Default 8080.
    void setFallbackPort(quint16 port) { m_fallbackPort = port; }

    void setPublisher(std::unique_ptr<BonjourPublisher> publisher);

    // Listens, then publishes. On failure *error says why and nothing runs.
    bool start(Error* error = nullptr);
    // Stops listening, withdraws the announcement and drops every connection.
    void stop();
    bool isRunning() const;
    quint16 listeningPort() const;
    int connectionCount() const { return int(m_connections.size()); }
    // A connection whose request head has not come this long after it opened
    // (or after its last answer) is closed. Default 30 s.
    void setRequestHeadTimeout(int milliseconds) { m_requestHeadTimeoutMs = milliseconds; }
    int requestHeadTimeout() const { return m_requestHeadTimeoutMs; }
    // A connection whose request body or answer makes no progress this long
    // (no byte received, or none taken by the peer) is closed. Default 60 s.
    void setTransferTimeout(int milliseconds) { m_transferTimeoutMs = milliseconds; }
    int transferTimeout() const { return m_transferTimeoutMs; }

    enum ErrorCode : int {
        AddressNotAvailable = 9, // QAbstractSocket::SocketAddressNotAvailableError
    };
    static QString errorDomain(); // "HTTPServer"

    // Watches the connections' sockets.
    const std::shared_ptr<SocketPoller>& poller();

private:
    void acceptConnection(qintptr socket);
    // Answers a connection over the caps with 503 and closes it.
    void refuse(qintptr socket);

    QString m_type;
    QString m_domain = QStringLiteral("local.");
    QString m_name;
    ConnectionFactory m_factory;
    void closeDocumentRoot();

    QString m_documentRoot;
    QByteArray m_encodedRoot;
    int m_rootFd = -1;
    dev_t m_rootDevice = 0;
    ino_t m_rootInode = 0;
    // Set when the root's path was looked at in this turn of the event loop.
    bool m_rootLookedAt = false;
    QMetaObject::Connection m_turnConnection;
    quint16 m_port = 80;
    quint16 m_fallbackPort = 8080;
    QHostAddress m_address = QHostAddress::Any;
    QTcpServer* m_listener = nullptr;
    std::unique_ptr<BonjourPublisher> m_publisher;
    QList<QPointer<HTTPConnection>> m_connections;
    // Each connection holds its socket and, while sending, a file.
    ConnectionLimiter m_limiter = ConnectionLimiter::forDescriptorShare(2, 1024);
    int m_requestHeadTimeoutMs = 30000;
    int m_transferTimeoutMs = 60000;
    std::shared_ptr<SocketPoller> m_poller;
};

inline QString errorDomainOf(HTTPServer::ErrorCode)
{
    return HTTPServer::errorDomain();
}

} // namespace platform
