#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

class SMBGuestFollower;

namespace platform {
class DispatchQueue;
class SmbKit;
struct Notification;
} // namespace platform

// The shared-folder (SMB) service of the process. Publishes its status line
// like SharingManager and posts "SharingUpdated" (or "SharingError" when the
// server fails to start) with itself as sender, on the thread that finished
// the step. The kit's name daemon and server loops each hold a serial queue of
// their own ("smbDaemonQueue", "smbServerQueue") while they run.
class SMBManager : public QObject
{
    Q_OBJECT

public:
    static SMBManager& shared(); // made on the main thread on first use

    // How long a start waits for the daemon and for the server to accept connections.
    static constexpr int kStartTimeoutMs = 15000;

    bool sharingEnabled() const { return m_sharingEnabled; }
    bool busy() const { return m_busy; }
    bool isDaemonRunning() const { return m_daemonRunning; }
    // The server accepts connections.
    bool isServerRunning() const { return m_serverRunning; }
    QString localAddress() const;
    // The port the server listens on once sharing is on (0 before).
    quint16 port() const { return m_port; }
    QVariantMap addresses() const;

    // Both return at once (main thread) and go on in the background; nothing
    // happens when sharing is already in the asked state.
    void startSharing();
    void stopSharing();

    // Replaces the kit (tests and tools; only while nothing runs). The manager
    // installs its hooks.
    void setKit(std::unique_ptr<platform::SmbKit> kit);
    platform::SmbKit& kit() const { return *m_kit; }
    void setStartTimeout(int milliseconds) { m_startTimeoutMs = milliseconds; }
    // Waits until no start or stop step is running (tests, quitting).
    void waitUntilIdle();

private:
    SMBManager();
    ~SMBManager() override;
    void hostAddressResolved(const platform::Notification& notification);
    quint64 m_resolvedObservation = 0; // heard on the resolving thread
    void activateSharing();
    void startDaemon();
    void startServer();
    // Asks the server to stop and waits for its loop to end.
    void stopServer();
    // Each answers the reason a share was refused, or a null text.
    QString addShare(const QString& name, const QString& path);
    QString addShares();
    // The folders the shares name.
    static QStringList sharedFolders();
    void failStart(const QString& reason);
    void publish(const QString& line, bool isError);
    void installKitHooks();
    void runInBackground(std::function<void()> step);

    std::unique_ptr<platform::SmbKit> m_kit;
    platform::DispatchQueue* m_daemonQueue;
    platform::DispatchQueue* m_serverQueue;
    std::atomic<bool> m_sharingEnabled {false};
    std::atomic<bool> m_busy {false};
    std::atomic<bool> m_activating {false};
    std::atomic<bool> m_daemonRunning {false};
    std::atomic<bool> m_serverRunning {false};
    std::atomic<quint16> m_port {0};
    int m_startTimeoutMs = kStartTimeoutMs;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_serverLoopActive = false; // queued or running
    QString m_serverError; // why the last server loop failed
    int m_backgroundSteps = 0;
    QVariantMap m_addresses;
    QString m_localAddress;
    // Follows guests' changes to documents while the shares run.
    std::unique_ptr<SMBGuestFollower> m_follower;
};
