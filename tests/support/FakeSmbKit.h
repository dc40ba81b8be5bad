#pragma once

#include <condition_variable>
#include <mutex>

#include <QList>
#include <QStringList>

#include "smb/SmbKit.h"

namespace platform {

// An in-process SMB kit for tests: serves nothing, asks the hooks as the real
// one does, and records the shares. It can be told never to get ready or to
// fail its start.
class FakeSmbKit : public SmbKit
{
public:
    struct Share
    {
        QString name;
        QString path;
        QString comment;
    };

    void setNeverReady(bool on) { m_neverReady = on; }
    void setStartError(const QString& description) { m_startError = description; }
    void setActivePort(quint16 port) { m_port = port; }

    quint16 port() const override { return m_port; }
    QList<Share> shares() const;
    QString workgroup() const;
    bool isServing() const;
    int serverStarts() const;

    bool startConfiguration(Error* error) override;
    void stopConfiguration() override { }
    void runDaemonLoop() override;
    void stopDaemon() override;
    bool runServerLoop(Error* error) override;
    bool stopServer(int timeoutMs = kStopTimeoutMs) override;
    bool addShare(const QString& name, const QString& path, int printQueue, const QString& comment) override;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_neverReady = false;
    QString m_startError;
    quint16 m_port = kDefaultPort;
    QList<Share> m_shares;
    QString m_workgroup;
    bool m_serving = false;
    bool m_stopServer = false;
    bool m_stopDaemon = false;
    int m_serverStarts = 0;
};

} // namespace platform
