#pragma once

#include <memory>
#include <optional>

#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "foundation/Error.h"
#include "ftp/BISFtpConnection.h"
#include "net/AsyncSocket.h"
#include "net/ConnectionLimiter.h"

class BISFtpServerDelegate;

// The FTP server: owns the listening socket, the optional user table and the
// sessions, one BISFtpConnection per accepted control connection, all on the
// main thread's event loop.
//
// A user entry has the keys "user" (matched ignoring case), "pass" (absent:
// empty), "root" and "allowOutBrowsing" ("yes" lets the user leave the root).
// Without a table every user name logs in at once as anonymous, confined to
// the server's root.
class BISFtpServer : public QObject, public BISFtpConnectionHost, private platform::AsyncSocketDelegate
{
    Q_OBJECT

public:
    using UserTable = QList<QVariantMap>;

    // Used instead of a port below 1024 that needs privileges we lack.
    static constexpr quint16 kFallbackPort = 2121;
    static constexpr quint16 kDefaultPort = 21;

    explicit BISFtpServer(QObject* parent = nullptr);
    ~BISFtpServer() override;

    // Stops first. Port 0 means 21 (unless setSystemChoosesPortForZero).
    // False when neither a root nor a user table is given, or listening fails
    // (*error then holds the reason).
    bool start(quint16 port, const QString& rootDir, const std::optional<UserTable>& users,
        platform::Error* error = nullptr);
    // Closes the listener and every session.
    void stop();

    // Finds the first entry with both "user" and "root" whose name matches.
    bool checkUserName(
        const QString& name, QString* password, QString* path, bool* allowOutBrowsing) const override;
    void removeConnection(BISFtpConnection* connection);

    quint16 listenPort() const { return m_listenPort; }
    QString rootDir() const override { return m_baseDir; }
    const std::optional<UserTable>& users() const { return m_users; }
    bool isRunning() const { return m_started; }
    BISFtpServerDelegate* ftpDelegate() const { return m_ftpDelegate; }
    void setFtpDelegate(BISFtpServerDelegate* delegate) { m_ftpDelegate = delegate; }
    int connectionCount() const { return int(m_connections.size()); }

    // Where to listen (default: every interface, IPv4 and IPv6).
    void setInterfaceAddress(const QHostAddress& address) { m_address = address; }
    // A session without a command this long (and no transfer) is closed with
    // 421. Default 300 s; 0: never.
    void setIdleTimeout(int milliseconds) { m_deadlines.idleMs = milliseconds; }
    // The sessions' deadlines (BISFtpConnection::setDeadlines), for sessions
    // accepted from now on.
    void setDeadlines(const FtpDeadlines& deadlines) { m_deadlines = deadlines; }
    const FtpDeadlines& deadlines() const { return m_deadlines; }
    // For tools and tests: port 0 takes a free port from the system.
    void setSystemChoosesPortForZero(bool on) { m_systemPortForZero = on; }

private:
    // Session events, passed on to the delegate.
    void connectionDidClose(BISFtpConnection* connection) override;
    void connectionDidLogin(BISFtpConnection* connection, const QString& user) override;
    void connectionDidChangeDirectoryStructure(const QString& path) override;
    void connectionDidRemoveFile(const QString& path) override;
    bool moveItem(const QString& fromPath, const QString& toPath, platform::Error* error) override;
    void connectionDidReplaceFile(const QString& path) override;
    void keepPartialUpload(const QString& target, const QString& partial) override;
    qint64 partialUploadSize(const QString& target) const override;
    QString takePartialUpload(const QString& target) override;
    void dropPartialUploads(const QString& path) override;
    void connectionDidStartTransfer(const QString& user, const QString& filePath, bool upload) override;
    void connectionDidFinishTransfer(
        const QString& user, const QString& filePath, bool upload, bool abortedOrErrorOccurred) override;

    void socketDidAccept(
        platform::AsyncSocket* listener, std::unique_ptr<platform::AsyncSocket> socket) override;

    BISFtpServerDelegate* m_ftpDelegate = nullptr;
    bool m_started = false;
    std::unique_ptr<platform::AsyncSocket> m_listenSocket;
    QList<BISFtpConnection*> m_connections;
    QString m_baseDir;
    quint32 m_listenPort = 0;
    std::optional<UserTable> m_users;
    QHostAddress m_address = QHostAddress::Any;
    bool m_systemPortForZero = false;
    // A session holds its control and data connections and a file.
    platform::ConnectionLimiter m_limiter = platform::ConnectionLimiter::forDescriptorShare(3, 256);
    QHash<BISFtpConnection*, QHostAddress> m_peers;
    FtpDeadlines m_deadlines;
    // Interrupted uploads kept for a resume, by the name they are for; the
    // number tells the entry its expiry is for.
    struct PartialUpload
    {
        QString path;
        quint64 number = 0;
    };
    QHash<QString, PartialUpload> m_partialUploads;
    quint64 m_partialUploadNumber = 0;
};
