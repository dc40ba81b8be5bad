/*
 * Lets a second start of the program hand its file paths to an already running one over a
 * QLocalServer socket. A start first calls forwardToRunningInstance(); if no instance takes the
 * paths, it calls listen() and becomes the server. Each accepted connection is then buffered until
 * its peer disconnects, parsed by parseMessage() and reported through pathsReceived.
 * defaultServerName() puts the socket in a folder checked to belong to the current user, and both
 * ends compare the peer's user id with their own before exchanging data. A message is one compact
 * JSON object whose "open" key holds an array of absolute paths.
 */
#include "SingleInstance.h"

#include <optional>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>

#include <cerrno>

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcSingleInstance, "folivant.ui.instance")

namespace platform {

namespace {
// The same key is written by forwardToRunningInstance() and read by parseMessage().
const QLatin1String kOpenKey("open");
// A connection still open after this many milliseconds is aborted, so a client that never
// disconnects cannot hold its socket.
constexpr int kReadTimeoutMs = 5000;

// Whether the folder is the user's own and private (made 0700 when missing,
// made private when the user's own); false for one another user owns or one
// that is no folder (a symlink included).
bool isPrivateFolder(const QString& folder)
{
    // POSIX calls need the name in the local 8-bit file name encoding.
    const QByteArray path = QFile::encodeName(folder);
    // mkdir with 0700 makes a new folder private; EEXIST means it already existed and is checked
    // below, and any other error fails.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        qCWarning(lcSingleInstance) << "cannot make" << folder << qt_error_string(errno);
        return false;
    }
    struct stat st = {};
    // lstat does not follow symlinks, so a symlink fails the S_ISDIR test; the owner must be the
    // effective user.
    if (::lstat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) {
        qCWarning(lcSingleInstance) << folder << "is not a folder of this user's own; no single instance";
        return false;
    }
    // Any group or other permission bits are removed: mode 0755 gives 0755 & 077 = 055, so the
    // folder is changed to 0700, and a failed chmod fails the check.
    if ((st.st_mode & 077) != 0 && ::chmod(path.constData(), 0700) != 0)
        return false;
    return true;
}

// Whether the other end of a local socket runs as this user.
bool peerIsThisUser(qintptr descriptor)
{
    // SO_PEERCRED reports the user id of the process on the other end of a Unix-domain socket.
    ucred credentials = {};
    socklen_t length = sizeof credentials;
    // A negative descriptor fails without calling getsockopt.
    return descriptor >= 0
        && ::getsockopt(int(descriptor), SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0
        && credentials.uid == ::geteuid();
}
} // namespace

SingleInstance::SingleInstance(const QString& serverName, QObject* parent)
    : QObject(parent)
    , m_serverName(serverName)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName()
{
    // The runtime folder is private to the user (Qt checks its owner and
    // modes); without one, a folder of the user's own in the temporary
    // folder, which anyone could have made first: used only when it is the
    // user's and private.
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    // The effective uid goes into the socket name, or into the folder name when falling back to
    // the temporary folder, so each user gets a distinct path.
    QString name = QStringLiteral("folivant-%1.socket").arg(::geteuid());
    if (folder.isEmpty()) {
        folder = QDir::tempPath() + QStringLiteral("/folivant-%1").arg(::geteuid());
        name = QStringLiteral("instance.socket");
    }
    // An empty name makes forwardToRunningInstance() and listen() both return false.
    return isPrivateFolder(folder) ? folder + QLatin1Char('/') + name : QString();
}

bool SingleInstance::forwardToRunningInstance(const QStringList& paths, int timeoutMs)
{
    if (m_serverName.isEmpty())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    // With no instance listening this returns false, and the caller goes on to listen().
    if (!socket.waitForConnected(timeoutMs))
        return false;
    // The files a user opens go to nobody else's program.
    if (!peerIsThisUser(socket.socketDescriptor())) {
        qCWarning(lcSingleInstance) << "the instance socket is held by another user; not forwarding";
        socket.abort();
        return false;
    }
    QJsonArray list;
    for (const QString& path : paths)
        list.append(path);
    // Example: paths {"/a/b.pdf"} become {"open":["/a/b.pdf"]}.
    const QByteArray message = QJsonDocument(QJsonObject {{kOpenKey, list}}).toJson(QJsonDocument::Compact);
    socket.write(message);
    // A write that does not finish in time counts as not forwarded.
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // Disconnecting marks the end of the message; the receiver parses only in its disconnected
    // handler.
    socket.disconnectFromServer();
    // The disconnect may already be complete, in which case there is nothing to wait for.
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::listen()
{
    // A second call keeps the existing server.
    if (m_server)
        return true;
    if (m_serverName.isEmpty())
        return false;
    m_server = new QLocalServer(this);
    // UserAccessOption limits the socket file's permissions to its owner.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Listening fails when the socket name is already taken, for example by a file left after a
    // crash.
    if (!m_server->listen(m_serverName)) {
        // Nobody answered on it (forwarding failed), so the socket is stale.
        QLocalServer::removeServer(m_serverName);
        if (!m_server->listen(m_serverName)) {
            qCWarning(lcSingleInstance) << "cannot listen:" << m_server->errorString();
            // The server is dropped so that a later call can try again from scratch.
            delete m_server;
            m_server = nullptr;
            return false;
        }
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return true;
}

void SingleInstance::acceptConnection()
{
    // Several clients may be waiting; the loop takes every pending connection.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        if (!peerIsThisUser(socket->socketDescriptor())) {
            qCWarning(lcSingleInstance) << "refused a connection from another user";
            socket->abort();
            socket->deleteLater();
            continue;
        }
        // The buffer is shared by both handlers below and lives as long as either of them.
        auto buffer = std::make_shared<QByteArray>();
        // The timer is a child of the socket, so it is deleted with the socket.
        auto* timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, socket, [socket] { socket->abort(); });
        timeout->start(kReadTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
            buffer->append(socket->readAll());
            // The size cap is checked on every chunk, so an oversized message is cut off early;
            // the abort then leads to the disconnected handler.
            if (buffer->size() > kMaxMessageBytes) {
                qCWarning(lcSingleInstance) << "dropped an oversized message";
                buffer->clear();
                socket->abort();
            }
        });
        // The message is complete only once the peer disconnects, so parsing waits until then.
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            socket->deleteLater();
            // Empty or over-limit buffers are dropped without parsing.
            if (buffer->isEmpty() || buffer->size() > kMaxMessageBytes)
                return;
            if (const auto paths = parseMessage(*buffer))
                emit pathsReceived(*paths);
            else
                qCWarning(lcSingleInstance) << "ignored a malformed message";
        });
    }
}

std::optional<QStringList> SingleInstance::parseMessage(const QByteArray& message)
{
    // The size is checked again here because parseMessage() is public and static.
    if (message.size() > kMaxMessageBytes)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(message, &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonValue value = document.object().value(kOpenKey);
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray list = value.toArray();
    // More than kMaxPaths (4096) entries rejects the whole message.
    if (list.size() > kMaxPaths)
        return std::nullopt;
    QStringList paths;
    for (const QJsonValue& entry : list) {
        // Only absolute local paths come this way.
        if (!entry.isString() || !QDir::isAbsolutePath(entry.toString())
            || entry.toString().contains(QChar(0)))
            return std::nullopt;
        paths.append(entry.toString());
    }
    return paths;
}

} // namespace platform
