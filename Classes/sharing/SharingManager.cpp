/*
 * Runs either the HTTP (Wi-Fi) server or the FTP server, and starting one stops the other. Each
 * server uses a port from Configuration that is checked first. After a successful start, a
 * background address look-up runs. hostAddressResolved stores its addresses and writes the status
 * line from the on-flags and stored ports, then posts SharingUpdated. A failed start publishes an
 * error line and SharingError, while the on-flag stays set.
 */
#include "SharingManager.h"

#include "MyHTTPConnection.h"
#include "core/Configuration.h"
#include "core/Context.h"
#include "core/Directory.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "ftp/BISFtpServer.h"
#include "net/HTTPServer.h"
#include "sharing/localhostAddresses.h"
#include "ui/IdleTimer.h"

namespace {

// A port setting is used as it stands or refused, never cut to 16 bits.
bool checkedPort(int setting, quint16* port, platform::Error* error)
{
    // For example, 70000 is refused with EINVAL rather than wrapping to port 4464.
    if (setting < 1 || setting > 65535) {
        *error = {
            platform::Errno(EINVAL), QStringLiteral("The port %1 is not between 1 and 65535.").arg(setting)};
        return false;
    }
    *port = quint16(setting);
    return true;
}

} // namespace

SharingManager& SharingManager::shared()
{
    // Never deleted, so observers and servers holding this pointer keep a live object until the
    // process ends.
    static SharingManager* manager = new SharingManager; // never released
    return *manager;
}

QString SharingManager::sharingUpdatedNotification()
{
    return QStringLiteral("SharingUpdated");
}

QString SharingManager::sharingErrorNotification()
{
    return QStringLiteral("SharingError");
}

SharingManager::SharingManager()
    : m_httpServer(std::make_unique<platform::HTTPServer>())
    , m_ftpServer(std::make_unique<BISFtpServer>())
{
    m_httpServer->setType(QStringLiteral("_http._tcp."));
    m_httpServer->setConnectionClass<MyHTTPConnection>();
    m_httpServer->setDocumentRoot(Directory::homeDirectory());
    // Heard at once on the resolving thread (observed for no object): the
    // addresses are taken under the lock, and a start waiting for them goes on.
    m_resolvedObservation = platform::NotificationCenter::defaultCenter().addObserver(nullptr,
        localhostAddresses::resolvedNotification(), nullptr,
        [this](const platform::Notification& n) { hostAddressResolved(n); });
    m_ftpServer->setFtpDelegate(this);
    qCInfo(lcSharing).noquote() << "Document Home:" << Directory::homeDirectory();
    qCInfo(lcSharing).noquote() << "Local Home:" << Directory::localHomeDirectory();
}

SharingManager::~SharingManager()
{
    platform::NotificationCenter::defaultCenter().removeObservation(m_resolvedObservation);
}

QVariantMap SharingManager::addresses() const
{
    std::lock_guard lock(m_addressesMutex);
    return m_addresses;
}

void SharingManager::startWifiSharing()
{
    // The document root is reset even when already on. The start stops FTP first.
    m_httpServer->setDocumentRoot(Directory::homeDirectory());
    if (m_wifiOn)
        return;
    m_wifiOn = true;
    if (m_ftpOn)
        stopFtpSharing();

    quint16 port = 0;
    platform::Error error;
    if (checkedPort(Configuration::current().portNumber(), &port, &error)) {
        m_httpServer->setPort(port);
        if (m_httpServer->start(&error)) {
            // The listening port is stored before the look-up, since hostAddressResolved writes no
            // Wi-Fi line while it is 0.
            m_wifiPort = m_httpServer->listeningPort();
            // Looked up once the port is known, so the line can show it.
            localhostAddresses::listInBackground();
            platform::NotificationCenter::defaultCenter().post(sharingUpdatedNotification(), this);
            // The idle timer stays off while the HTTP server serves, and stopWifiSharing turns it
            // back on.
            platform::IdleTimer::shared().setIdleTimerDisabled(true);
            return;
        }
    }
    qCWarning(lcSharing).noquote() << "HTTP server did not start:" << error.description;
    publishStatus(QStringLiteral("Error starting HTTP Server: %1").arg(error.description), true);
}

void SharingManager::stopWifiSharing()
{
    // Clears the flag even after a failed start, which turns the screen's switch off.
    m_wifiOn = false;
    m_httpServer->stop();
    m_wifiPort = 0;
    platform::IdleTimer::shared().setIdleTimerDisabled(false);
    publishStatus(QString(), false);
}

void SharingManager::startFtpSharing()
{
    if (m_ftpOn)
        return;
    m_ftpOn = true;
    if (m_wifiOn)
        stopWifiSharing();
    quint16 port = 0;
    platform::Error error;
    // On success the server calls ftpServerStarted(), whose look-up publishes the line.
    if (checkedPort(Configuration::current().ftpPortNumber(), &port, &error)
        && m_ftpServer->start(port, Directory::homeDirectory(), std::nullopt, &error))
        return;
    publishStatus(QStringLiteral("Error starting FTP Server: %1").arg(error.description), true);
}

void SharingManager::stopFtpSharing()
{
    m_ftpOn = false;
    m_ftpServer->stop();
    m_ftpPort = 0;
    publishStatus(QString(), false);
}

// The port is stored before the look-up, for the same reason as the Wi-Fi port.
void SharingManager::ftpServerStarted(BISFtpServer* server)
{
    m_ftpPort = server->listenPort();
    localhostAddresses::listInBackground();
}

void SharingManager::hostAddressResolved(const platform::Notification& notification)
{
    {
        std::lock_guard lock(m_addressesMutex);
        m_addresses = notification.userInfo;
    }
    const QString address = notification.userInfo.value(localhostAddresses::primaryKey()).toString();
    const auto context = Context::current();
    if (address.isEmpty()) {
        context->setPromptMessage(QStringLiteral("WiFi: No Connection !\n"));
    } else if (m_wifiOn && m_wifiPort != 0) {
        const int port = m_wifiPort;
        context->setPromptMessage(port == 80
                ? QStringLiteral("WiFi Sharing @ http://%1\n").arg(address)
                : QStringLiteral("WiFi Sharing @ http://%1:%2\n").arg(address).arg(port));
    } else if (m_ftpOn && m_ftpPort != 0) {
        const int port = m_ftpPort;
        context->setPromptMessage(port == 21
                ? QStringLiteral("Ftp Sharing @ ftp://%1\n").arg(address)
                : QStringLiteral("Ftp Sharing @ ftp://%1:%2\n").arg(address).arg(port));
    }
    platform::NotificationCenter::defaultCenter().post(sharingUpdatedNotification(), this);
}

void SharingManager::publishStatus(const QString& line, bool isError)
{
    Context::current()->setPromptMessage(line);
    platform::NotificationCenter::defaultCenter().post(
        isError ? sharingErrorNotification() : sharingUpdatedNotification(), this);
}
