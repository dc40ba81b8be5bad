#include "SingleInstance.h"

#include <optional>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>
#include <QStandardPaths>
#include <QTimer>

#include <unistd.h>

Q_LOGGING_CATEGORY(lcSingleInstance, "folivant.ui.instance")

namespace platform {

namespace {
const QLatin1String kOpenKey("open");
constexpr int kReadTimeoutMs = 5000;
} // namespace

SingleInstance::SingleInstance(const QString& serverName, QObject* parent)
    : QObject(parent)
    , m_serverName(serverName)
{
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::defaultServerName()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder + QStringLiteral("/folivant-%1.socket").arg(::getuid());
}

bool SingleInstance::forwardToRunningInstance(const QStringList& paths, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(m_serverName);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    QJsonArray list;
    for (const QString& path : paths)
        list.append(path);
    const QByteArray message = QJsonDocument(QJsonObject {{kOpenKey, list}}).toJson(QJsonDocument::Compact);
    socket.write(message);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState)
        socket.waitForDisconnected(timeoutMs);
    return true;
}

bool SingleInstance::listen()
{
    if (m_server)
        return true;
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(m_serverName)) {
        // Nobody answered on it (forwarding failed), so the socket is stale.
        QLocalServer::removeServer(m_serverName);
        if (!m_server->listen(m_serverName)) {
            qCWarning(lcSingleInstance) << "cannot listen:" << m_server->errorString();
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
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        auto buffer = std::make_shared<QByteArray>();
        auto* timeout = new QTimer(socket);
        timeout->setSingleShot(true);
        connect(timeout, &QTimer::timeout, socket, [socket] { socket->abort(); });
        timeout->start(kReadTimeoutMs);
        connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
            buffer->append(socket->readAll());
            if (buffer->size() > kMaxMessageBytes) {
                qCWarning(lcSingleInstance) << "dropped an oversized message";
                buffer->clear();
                socket->abort();
            }
        });
        connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer] {
            buffer->append(socket->readAll());
            socket->deleteLater();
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
