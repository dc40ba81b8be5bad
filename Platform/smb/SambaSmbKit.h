#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

#include <sys/types.h>

#include <QList>
#include <QString>

#include "SmbKit.h"

namespace platform {

class BonjourPublisher;

// The SMB server kit over Samba's smbd, run as a child process on a
// configuration of our own: guests only, no NetBIOS, no printers, no user
// shares, and every folder of Samba's in a private 0700 folder in the user's
// runtime location. smbd is tied to the thread running the server loop (it is
// killed when that thread or the process ends). The name service loop runs no
// program: the server is announced over DNS-SD ("_smb._tcp.") while it is ready.
class SambaSmbKit : public SmbKit
{
public:
    SambaSmbKit();
    ~SambaSmbKit() override; // stops the server

    // The smbd to run (default: found in /usr/sbin, then on PATH).
    void setProgram(const QString& program) { m_program = program; }
    // Replaces the DNS-SD announcement (tests: a null publisher).
    void setPublisher(std::unique_ptr<BonjourPublisher> publisher);
    // How long the server may take to accept connections.
    void setReadyTimeout(int milliseconds) { m_readyTimeoutMs = milliseconds; }

    quint16 port() const override { return m_activePort; }
    QString configurationPath() const;
    // Made at the start, removed when the server ends.
    QString privateFolder() const { return m_folder; }
    pid_t serverPid() const { return m_pid; }

    bool startConfiguration(Error* error) override;
    void stopConfiguration() override;
    void runDaemonLoop() override;
    void stopDaemon() override;
    bool runServerLoop(Error* error) override;
    bool stopServer(int timeoutMs = kStopTimeoutMs) override;
    bool addShare(const QString& name, const QString& path, int printQueue, const QString& comment) override;
    void stopFromSignalHandler() noexcept override;

private:
    struct Share
    {
        QString name;
        QString path;
        QString comment;
    };

    bool makeFolder(Error* error);
    bool choosePort(Error* error);
    void readConfiguredShares();
    bool writeConfiguration(Error* error);
    bool checkProgram(Error* error);
    void removeFolder();
    void endHelpers();
    bool serve(int outputFd, Error* error);
    bool isAccepting() const;

    class SignalSafeChange;

    QString m_program;
    QString m_folder;
    QString m_workgroup = QStringLiteral("WORKGROUP");
    std::unique_ptr<BonjourPublisher> m_publisher;
    int m_readyTimeoutMs = kStopTimeoutMs;

    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<Share> m_configuredShares; // from the host's hooks, read at each start
    QList<Share> m_addedShares; // through addShare(), kept across starts
    std::atomic<pid_t> m_pid {0};
    std::atomic<quint16> m_activePort {0};
    bool m_serverLoopRunning = false;
    bool m_stopRequested = false;
    bool m_daemonStopRequested = false;
    // Read by the SIGTERM handler; changed only inside a SignalSafeChange.
    char m_helperPidFile[4096] = {}; // samba-dcerpcd's
    char m_folderPath[4096] = {}; // m_folder; cleared only once the folder is gone
    std::atomic<int> m_signalSafeChanges {0};
    std::atomic<bool> m_terminating {false}; // the SIGTERM handler runs
};

} // namespace platform
