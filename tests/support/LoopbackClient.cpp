/*
 * Talks to a server on the main thread through a plain blocking socket. Each send or receive runs
 * on a short-lived helper thread through runBeside, while the main thread keeps processing events
 * so the server can accept and answer. Received bytes collect in m_pending until a receive hands
 * them over, and hasCompleteResponses serves as a ready-made stop condition for receive.
 */
#include "LoopbackClient.h"

#include <atomic>
#include <thread>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

void LoopbackClient::runBeside(const std::function<void()>& work)
{
    std::atomic<bool> finished {false};
    // Capturing by reference holds up because join runs before these locals go out of scope.
    std::thread thread([&] {
        work();
        finished = true;
    });
    while (!finished)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    thread.join();
}

LoopbackClient::LoopbackClient(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // When the connection fails, the descriptor is closed and m_fd stays -1, which send and
    // receive treat as not connected.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
        m_fd = fd;
    else
        ::close(fd);
}

LoopbackClient::~LoopbackClient()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool LoopbackClient::send(const QByteArray& bytes)
{
    if (m_fd < 0)
        return false;
    bool ok = true;
    runBeside([&] {
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            // MSG_NOSIGNAL turns a write to a closed peer into an error return rather than a
            // SIGPIPE that would end the test process.
            const ssize_t n
                = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n <= 0) {
                ok = false;
                return;
            }
            sent += n;
        }
    });
    return ok;
}

QByteArray LoopbackClient::receive(const std::function<bool(const QByteArray&)>& done, int timeoutMs)
{
    if (m_fd < 0)
        return QByteArray();
    runBeside([&] {
        QDeadlineTimer deadline(timeoutMs);
        while (!done(m_pending) && !m_peerClosed && !deadline.hasExpired()) {
            pollfd entry {m_fd, POLLIN, 0};
            // The 20 ms poll lets done, the close flag and the deadline be checked again while no
            // data arrives.
            if (::poll(&entry, 1, 20) <= 0)
                continue;
            char buffer[65536];
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            // Zero and an error both count as closed, and the flag stays set, so later calls only
            // return what is left.
            if (n <= 0)
                m_peerClosed = true;
            else
                m_pending.append(buffer, n);
        }
    });
    // Everything read is returned, including any bytes beyond what done needed.
    return std::exchange(m_pending, QByteArray());
}

QByteArray LoopbackClient::receiveUntilClosed(int timeoutMs)
{
    return receive([](const QByteArray&) { return false; }, timeoutMs);
}

bool hasCompleteResponses(const QByteArray& bytes, int count)
{
    // Responses with a Content-Length body, one after the other.
    qsizetype offset = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype headEnd = bytes.indexOf("\r\n\r\n", offset);
        if (headEnd < 0)
            return false;
        const QByteArray head = bytes.mid(offset, headEnd - offset).toLower();
        if (head.startsWith("http/1.1 100 ")) {
            offset = headEnd + 4;
            // An interim 100 head is skipped and not counted toward count.
            --i;
            continue;
        }
        qint64 length = 0;
        // Searching with the leading CRLF skips the status line, and 17 is the length of that
        // search string. For "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello" the head ends at
        // 34, the value reads as 5, and offset becomes 43, which is the whole buffer.
        const qsizetype at = head.indexOf("\r\ncontent-length:");
        if (at >= 0) {
            const qsizetype end = head.indexOf("\r\n", at + 2);
            length = head.mid(at + 17, end < 0 ? -1 : end - at - 17).trimmed().toLongLong();
        }
        offset = headEnd + 4 + length;
        if (offset > bytes.size())
            return false;
    }
    return true;
}

} // namespace testsupport
