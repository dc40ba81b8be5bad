/*
 * Accepts FTP control connections on one listening socket, admits each through a connection
 * limiter keyed on the peer address or answers it with a single refusal reply, and tracks every
 * admitted session with the address it counts against. Sessions call back through the host
 * interface; most events go on to the delegate, while removals, moves and replacements also keep
 * companion files in step. Interrupted uploads are kept by target name for an hour so a session
 * can ask their size and take them to resume. start() calls stop() first, so a restart drops every
 * session and kept partial upload.
 */
#include "ftp/BISFtpServer.h"

#include <cerrno>

#include <sys/stat.h>

#include <QTimer>

#include "core/CompanionFiles.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/SystemFiles.h"
#include "ftp/BISFtpConnection.h"
#include "ftp/BISFtpServerDelegate.h"
#include "ftp/FtpReplies.h"

using platform::AsyncSocket;
using platform::AsyncSocketDelegate;

namespace {

// How long what arrived of an interrupted upload is kept for a client to
// resume it.
constexpr int kPartialUploadKeptMs = 60 * 60 * 1000;

} // namespace

BISFtpServer::BISFtpServer(QObject* parent)
    : QObject(parent)
{
}

BISFtpServer::~BISFtpServer()
{
    // Clearing the delegate first keeps stop() from reporting ftpServerStopped to a delegate while
    // the server is being destroyed.
    m_ftpDelegate = nullptr;
    stop();
}

bool BISFtpServer::start(
    quint16 port, const QString& rootDir, const std::optional<UserTable>& users, platform::Error* error)
{
    stop();
    // Only a null root with no user table is refused; an empty but non-null root string passes
    // here.
    if (rootDir.isNull() && !users)
        return platform::fail(error, platform::Errno(EINVAL), tr("No folder to share"));
    m_users = users;
    // Port 0 becomes 21 unless the system is to choose, in which case 0 reaches listen() and the
    // system picks a free port.
    quint16 wanted = port == 0 && !m_systemPortForZero ? kDefaultPort : port;
    m_baseDir = rootDir;

    auto listener = std::make_unique<AsyncSocket>(static_cast<AsyncSocketDelegate*>(this));
    platform::Error listenError;
    bool listening = listener->listen(m_address, wanted, &listenError);
    // The retry happens only for a privileged nonzero port refused with EACCES, e.g. 21 without
    // privileges becomes 2121; any other failure, or a failure on 2121, is returned.
    if (!listening && wanted != 0 && wanted < 1024 && listenError.is(platform::Errno(EACCES))) {
        qCInfo(lcFtp) << "port" << wanted << "needs privileges; using" << kFallbackPort;
        wanted = kFallbackPort;
        listening = listener->listen(m_address, wanted, &listenError);
    }
    if (!listening) {
        qCWarning(lcFtp).noquote() << "Listen failed:" << listenError.description;
        if (error)
            *error = listenError;
        return false;
    }
    // The listener is kept only once listen succeeds, so a failed start leaves no listener and
    // m_started false.
    m_listenSocket = std::move(listener);
    // Read back from the socket, so it holds the fallback or system-chosen port rather than the
    // one asked for.
    m_listenPort = m_listenSocket->localPort();
    qCInfo(lcFtp) << "Started listening on" << m_listenPort;
    m_started = true;
    if (m_ftpDelegate)
        m_ftpDelegate->ftpServerStarted(this);
    return true;
}

void BISFtpServer::stop()
{
    m_listenSocket.reset();
    // A session may be the caller (through the delegate): it is closed now
    // and freed once control has left it.
    const QList<BISFtpConnection*> connections = std::exchange(m_connections, {});
    m_peers.clear();
    // A fresh limiter replaces the old one because the peers it counted are dropped here rather
    // than released one by one through removeConnection.
    m_limiter = platform::ConnectionLimiter::forDescriptorShare(3, 256);
    for (BISFtpConnection* connection : connections) {
        connection->close();
        connection->deleteLater();
    }
    // Nobody can resume them any more.
    for (const PartialUpload& partial : std::exchange(m_partialUploads, {}))
        platform::SystemFiles::removeFile(partial.path);
    // The delegate hears of a stop, and it is logged, only if a start had succeeded.
    if (m_started && m_ftpDelegate)
        m_ftpDelegate->ftpServerStopped(this);
    if (m_started)
        qCInfo(lcFtp) << "Stopped";
    m_started = false;
}

bool BISFtpServer::checkUserName(
    const QString& name, QString* password, QString* path, bool* allowOutBrowsing) const
{
    if (!m_users)
        return false;
    // An entry missing "user" or "root" is skipped even when its name matches; a later entry with
    // the same name is never reached.
    for (const QVariantMap& entry : *m_users) {
        if (!entry.contains(QStringLiteral("user")) || !entry.contains(QStringLiteral("root")))
            continue;
        if (entry.value(QStringLiteral("user")).toString().compare(name, Qt::CaseInsensitive) != 0)
            continue;
        *password = entry.value(QStringLiteral("pass")).toString();
        *path = entry.value(QStringLiteral("root")).toString();
        *allowOutBrowsing
            = entry.value(QStringLiteral("allowOutBrowsing")).toString() == QLatin1String("yes");
        return true;
    }
    return false;
}

void BISFtpServer::removeConnection(BISFtpConnection* connection)
{
    // removeAll reports whether the session was still listed, so one already taken by stop() is
    // not scheduled for deletion twice.
    if (m_connections.removeAll(connection) > 0)
        connection->deleteLater();
    // After stop() the map is empty, so a late close releases nothing against the new limiter.
    const auto peer = m_peers.find(connection);
    if (peer != m_peers.end()) {
        m_limiter.release(*peer);
        m_peers.erase(peer);
    }
}

namespace {

// Holds a refused connection until its one reply has gone out.
class Refusal : public QObject, private AsyncSocketDelegate
{
public:
    // Owns the refused socket and deletes itself once the socket reports its disconnect after the
    // reply is written.
    explicit Refusal(std::unique_ptr<AsyncSocket> socket)
        : m_socket(std::move(socket))
    {
        m_socket->setDelegate(this);
        m_socket->writeData(ftpReply(FtpReply::TooManyConnections), 0);
        m_socket->disconnectAfterWriting();
    }

private:
    void socketDidDisconnect(AsyncSocket*, const QString&) override { deleteLater(); }

    std::unique_ptr<AsyncSocket> m_socket;
};

} // namespace

void BISFtpServer::socketDidAccept(AsyncSocket*, std::unique_ptr<AsyncSocket> socket)
{
    // Host and port are read before the socket is moved away, for the log and the delegate.
    const QString host = socket->peerAddress().toString();
    const quint16 port = socket->peerPort();
    if (!m_limiter.admit(socket->peerAddress())) {
        qCInfo(lcFtp).noquote() << "Too many connections; refusing" << host;
        new Refusal(std::move(socket));
        return;
    }
    auto* connection = new BISFtpConnection(this, std::move(socket));
    // This address is what removeConnection later releases in the limiter.
    m_peers.insert(connection, connection->remoteHostAddress());
    connection->setDeadlines(m_deadlines);
    m_connections.append(connection);
    if (m_ftpDelegate)
        m_ftpDelegate->ftpServerDidAcceptConnection(this, host, port);
}

void BISFtpServer::connectionDidClose(BISFtpConnection* connection)
{
    // The delegate is told before the session is unlisted and scheduled for deletion.
    if (m_ftpDelegate)
        m_ftpDelegate->ftpServerDidCloseConnection(this, connection->remoteHost(), connection->remotePort());
    removeConnection(connection);
}

void BISFtpServer::connectionDidLogin(BISFtpConnection* connection, const QString& user)
{
    if (m_ftpDelegate)
        m_ftpDelegate->ftpServerDidUserLogin(this, user, connection->remoteHost(), connection->remotePort());
}

void BISFtpServer::connectionDidChangeDirectoryStructure(const QString& path)
{
    if (m_ftpDelegate)
        m_ftpDelegate->ftpServerDidChangedDirectoryStructure(this, path);
}

// A document's companions go where it goes, as in the folder browser.
void BISFtpServer::connectionDidRemoveFile(const QString& path)
{
    CompanionFiles::removeAlong(path);
}

bool BISFtpServer::moveItem(const QString& fromPath, const QString& toPath, platform::Error* error)
{
    // A rename in the folder is the browser's: refused before anything moves
    // where a sheet's formatting could not follow, and recoverable after a
    // kill. A move to another folder takes the companions along after it.
    if (platform::Paths::deletingLastComponent(fromPath) == platform::Paths::deletingLastComponent(toPath))
        return CompanionFiles::moveWithCompanions(fromPath, toPath, error);
    if (!platform::FileManager::moveItem(fromPath, toPath, error))
        return false;
    CompanionFiles::moveAlong(fromPath, toPath);
    return true;
}

// What was made from the old contents would be shown for the new ones. A
// sheet's formatting is the user's: it was marked as the old contents' before
// the new file took the name, and the sheet's next open sets it aside.
void BISFtpServer::connectionDidReplaceFile(const QString& path)
{
    CompanionFiles::removeDerivedAlong(path);
}

void BISFtpServer::keepPartialUpload(const QString& target, const QString& partial)
{
    // Any older partial for the same target, or for anything below it as a folder, is deleted so
    // one file is kept per name.
    dropPartialUploads(target);
    // Each entry gets a new number: a partial kept as 3 and then replaced by 4 survives the timer
    // set for 3, which finds 4 and does nothing.
    const quint64 number = ++m_partialUploadNumber;
    m_partialUploads.insert(target, {partial, number});
    // With this server as the timer's context, the lambda does not run once the server is
    // destroyed.
    QTimer::singleShot(kPartialUploadKeptMs, this, [this, target, number] {
        const auto found = m_partialUploads.constFind(target);
        if (found != m_partialUploads.constEnd() && found->number == number)
            dropPartialUploads(target);
    });
}

qint64 BISFtpServer::partialUploadSize(const QString& target) const
{
    const auto found = m_partialUploads.constFind(target);
    // -1 when there is no entry, the file cannot be examined, or it is not a regular file.
    struct stat st = {};
    if (found == m_partialUploads.constEnd() || !platform::SystemFiles::linkStatus(found->path, &st)
        || !S_ISREG(st.st_mode))
        return -1;
    return st.st_size;
}

QString BISFtpServer::takePartialUpload(const QString& target)
{
    // The entry is removed without deleting its file, which is now the caller's; with no entry the
    // result is an empty path.
    return m_partialUploads.take(target).path;
}

void BISFtpServer::dropPartialUploads(const QString& path)
{
    // For "/a/b" this drops "/a/b" and "/a/b/c.txt" but not "/a/bc"; a trailing slash is not
    // doubled.
    const QString below = path.endsWith(QLatin1Char('/')) ? path : path + QLatin1Char('/');
    for (auto it = m_partialUploads.begin(); it != m_partialUploads.end();) {
        if (it.key() == path || it.key().startsWith(below)) {
            platform::SystemFiles::removeFile(it->path);
            it = m_partialUploads.erase(it);
        } else {
            ++it;
        }
    }
}

void BISFtpServer::connectionDidStartTransfer(const QString& user, const QString& filePath, bool upload)
{
    // Without a delegate, transfer starts are not reported anywhere.
    if (!m_ftpDelegate)
        return;
    if (upload)
        m_ftpDelegate->ftpServerDidUserUploadStarted(this, user, filePath);
    else
        m_ftpDelegate->ftpServerDidUserDownloadStarted(this, user, filePath);
}

void BISFtpServer::connectionDidFinishTransfer(
    const QString& user, const QString& filePath, bool upload, bool abortedOrErrorOccurred)
{
    // abortedOrErrorOccurred is passed through unchanged for both directions.
    if (!m_ftpDelegate)
        return;
    if (upload)
        m_ftpDelegate->ftpServerDidUserUploadFinished(this, user, filePath, abortedOrErrorOccurred);
    else
        m_ftpDelegate->ftpServerDidUserDownloadFinished(this, user, filePath, abortedOrErrorOccurred);
}
