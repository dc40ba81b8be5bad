#pragma once

#include <optional>

#include <QObject>
#include <QString>
#include <QStringList>

class QLocalServer;
class QLocalSocket;

namespace platform {

// Keeps one running instance per user: a second start hands its files to the
// first over a local socket that only the user can reach, and ends.
class SingleInstance : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 kMaxMessageBytes = 1 << 20;
    static constexpr int kMaxPaths = 4096;

    explicit SingleInstance(const QString& serverName, QObject* parent = nullptr);
    ~SingleInstance() override;

    // The socket in the user's private runtime folder, or without one in a
    // folder of the user's own in the temporary folder; empty when that
    // folder belongs to another user (no single instance then).
    static QString defaultServerName();

    // Sends the paths to a running instance; true when one took them.
    bool forwardToRunningInstance(const QStringList& paths, int timeoutMs = 3000);
    // Becomes the running instance; a stale socket left by a crash is replaced.
    bool listen();

    // Parses a message of a second start; none when it is malformed.
    static std::optional<QStringList> parseMessage(const QByteArray& message);

signals:
    void pathsReceived(const QStringList& paths);

private:
    void acceptConnection();

    QString m_serverName;
    QLocalServer* m_server = nullptr;
};

} // namespace platform
