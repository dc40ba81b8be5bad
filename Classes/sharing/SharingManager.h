#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include <QObject>
#include <QString>
#include <QVariantMap>

#include "ftp/BISFtpServerDelegate.h"

class BISFtpServer;
namespace platform {
class HTTPServer;
struct Notification;
} // namespace platform

// The Wi-Fi and FTP sharing service of the process: runs at most one of the
// two servers and publishes its status line as the Context prompt message,
// followed by "SharingUpdated" or "SharingError" with itself as sender (on the
// poster's thread: the main thread, or a look-up's thread).
class SharingManager : public QObject, public BISFtpServerDelegate
{
    Q_OBJECT

public:
    static SharingManager& shared(); // made on the main thread on first use

    static QString sharingUpdatedNotification(); // "SharingUpdated"
    static QString sharingErrorNotification(); // "SharingError"

    // Both stay set when the server failed to start: the screens' switches
    // show what the user asked for until it is turned off.
    bool isWifiOn() const { return m_wifiOn; }
    bool isFtpOn() const { return m_ftpOn; }
    QVariantMap addresses() const;

    // Main thread. Starting one server stops the other.
    void startWifiSharing();
    void stopWifiSharing();
    void startFtpSharing();
    void stopFtpSharing();

    platform::HTTPServer& httpServer() { return *m_httpServer; }
    BISFtpServer& ftpServer() { return *m_ftpServer; }

    void ftpServerStarted(BISFtpServer* server) override;

private:
    SharingManager();
    ~SharingManager() override;
    void hostAddressResolved(const platform::Notification& notification);
    quint64 m_resolvedObservation = 0; // heard on the resolving thread
    void publishStatus(const QString& line, bool isError);

    std::unique_ptr<platform::HTTPServer> m_httpServer;
    std::unique_ptr<BISFtpServer> m_ftpServer;
    std::atomic<bool> m_wifiOn {false};
    std::atomic<bool> m_ftpOn {false};
    // The ports in use, read by look-ups on other threads.
    std::atomic<int> m_wifiPort {0};
    std::atomic<int> m_ftpPort {0};
    mutable std::mutex m_addressesMutex;
    QVariantMap m_addresses;
};
