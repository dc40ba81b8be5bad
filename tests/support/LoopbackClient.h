#pragma once

#include <functional>

#include <QByteArray>

#include "support/TestEnvironment.h"

namespace testsupport {

// A raw TCP client for servers that run on the test's main thread: every
// blocking call runs on a helper thread while the main event loop spins.
class LoopbackClient
{
public:
    explicit LoopbackClient(quint16 port); // connects to 127.0.0.1
    ~LoopbackClient();
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool isConnected() const { return m_fd >= 0; }
    // Sends all bytes; false when the peer closed.
    bool send(const QByteArray& bytes);
    // Reads until `done` holds for what was received so far (since the last
    // take), the peer closes, or the timeout passes. Returns what arrived.
    QByteArray receive(const std::function<bool(const QByteArray&)>& done, int timeoutMs = kWaitTimeoutMs);
    // Reads until the peer closes the connection.
    QByteArray receiveUntilClosed(int timeoutMs = kWaitTimeoutMs);
    bool peerClosed() const { return m_peerClosed; }

    // Runs `work` on a helper thread, spinning the main event loop meanwhile.
    static void runBeside(const std::function<void()>& work);

private:
    int m_fd = -1;
    bool m_peerClosed = false;
    QByteArray m_pending;
};

// Receive conditions for HTTP responses.
bool hasCompleteResponses(const QByteArray& bytes, int count);

} // namespace testsupport
