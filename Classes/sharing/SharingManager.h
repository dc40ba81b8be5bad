#pragma once

#include <atomic>

#include <QString>

// The Wi-Fi and FTP sharing service of the process: runs at most one of the
// two servers and publishes its status line as the Context prompt message,
// followed by "SharingUpdated" or "SharingError" with itself as sender.
// The servers themselves are not part of this build yet: starting is a no-op,
// stopping clears the line and tells the observers.
class SharingManager
{
public:
    static SharingManager& shared();

    static QString sharingUpdatedNotification(); // "SharingUpdated"
    static QString sharingErrorNotification();   // "SharingError"

    bool isWifiOn() const { return m_wifiOn; }
    bool isFtpOn() const { return m_ftpOn; }

    void startWifiSharing();
    void stopWifiSharing();
    void startFtpSharing();
    void stopFtpSharing();

private:
    SharingManager() = default;
    void publishStatus(const QString& line, bool isError);

    std::atomic<bool> m_wifiOn {false};
    std::atomic<bool> m_ftpOn {false};
};
