#pragma once

#include <atomic>

#include <QString>

// The shared-folder (SMB) service of the process. Publishes its status line
// like SharingManager and posts "SharingUpdated" with itself as sender.
// The file server is not part of this build yet: starting is a no-op.
class SMBManager
{
public:
    static SMBManager& shared();

    bool sharingEnabled() const { return m_sharingEnabled; }
    bool busy() const { return m_busy; }
    bool isDaemonRunning() const { return m_daemonRunning; }
    bool isServerRunning() const { return m_serverRunning; }

    // Both return at once; nothing happens when sharing is already in the
    // asked state.
    void startSharing();
    void stopSharing();

private:
    SMBManager() = default;

    std::atomic<bool> m_sharingEnabled {false};
    std::atomic<bool> m_busy {false};
    std::atomic<bool> m_daemonRunning {false};
    std::atomic<bool> m_serverRunning {false};
};
