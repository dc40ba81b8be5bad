/*
 * Opens up to count TCP connections from a chosen local address to a port on 127.0.0.1. It keeps
 * each descriptor together with the bytes it received and whether the peer closed it. Construction
 * stops at the first socket, bind or connect failure, so size() can be below count. Tests send
 * through sendFromEach, then waitUntilClosed drives pollOnce, and the counting queries read the
 * recorded state. closeAll and the destructor release the descriptors.
 */
#include "support/Crowd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QDir>

namespace testsupport {

Crowd::Crowd(quint16 port, int count, const char* from)
{
    // The local port stays 0, so bind picks a free port on the source address.
    sockaddr_in local {};
    local.sin_family = AF_INET;
    ::inet_pton(AF_INET, from, &local.sin_addr);
    sockaddr_in server {};
    server.sin_family = AF_INET;
    server.sin_port = htons(port);
    ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
    for (int i = 0; i < count; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            break;
        if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
            || ::connect(fd, reinterpret_cast<sockaddr*>(&server), sizeof server) != 0) {
            ::close(fd);
            break;
        }
        m_members.push_back({fd, false, {}});
    }
}

Crowd::~Crowd()
{
    closeAll();
}

void Crowd::sendFromEach(const QByteArray& bytes)
{
    for (Member& member : m_members) {
        if (member.fd >= 0)
            ::send(member.fd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL);
    }
}

void Crowd::closeAll()
{
    for (Member& member : m_members) {
        if (member.fd >= 0)
            ::close(member.fd);
        // Setting fd to -1 makes a later closeAll (the destructor's) or sendFromEach skip it. The
        // closed flags and received bytes stay for the queries.
        member.fd = -1;
    }
}

void Crowd::pollOnce(int timeoutMs)
{
    std::vector<pollfd> entries;
    std::vector<Member*> members;
    for (Member& member : m_members) {
        // Members the peer already closed are not polled again. entries and members stay
        // index-aligned for the read loop below.
        if (member.fd >= 0 && !member.closed) {
            entries.push_back({member.fd, POLLIN, 0});
            members.push_back(&member);
        }
    }
    // A timeout or a poll error returns without reading anything.
    if (entries.empty() || ::poll(entries.data(), entries.size(), timeoutMs) <= 0)
        return;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].revents == 0)
            continue;
        char buffer[4096];
        // Each ready socket gets at most one 4096-byte read per call. Anything more waits for the
        // next pollOnce.
        const ssize_t n = ::recv(entries[i].fd, buffer, sizeof buffer, MSG_DONTWAIT);
        // A positive count appends the bytes. Zero (an orderly close), or an error other than
        // EAGAIN or EINTR, marks the member closed.
        if (n > 0)
            members[i]->received.append(buffer, n);
        else if (n == 0 || (errno != EAGAIN && errno != EINTR))
            members[i]->closed = true;
    }
}

bool Crowd::waitUntilClosed(int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (closedCount() < count && !deadline.hasExpired())
        pollOnce(100);
    // Once the target is met or the deadline passes, polling goes on for 300 ms more, so that late
    // closes and late bytes still count. The result is judged only after that.
    QDeadlineTimer straggle(300);
    while (!straggle.hasExpired())
        pollOnce(50);
    return closedCount() >= count;
}

int Crowd::closedCount() const
{
    int closed = 0;
    for (const Member& member : m_members)
        closed += member.closed ? 1 : 0;
    return closed;
}

QStringList Crowd::firstLinesOfClosed() const
{
    QStringList lines;
    for (const Member& member : m_members) {
        // Only members the peer closed contribute, in member order, each with its bytes up to the
        // first CRLF.
        if (member.closed)
            lines << QString::fromLatin1(member.received.left(member.received.indexOf("\r\n")));
    }
    return lines;
}

int Crowd::silentOpenCount() const
{
    int silent = 0;
    for (const Member& member : m_members)
        silent += !member.closed && member.received.isEmpty() ? 1 : 0;
    return silent;
}

int openDescriptors(qint64 pid)
{
    // Counts the entries of /proc/<pid>/fd, one per descriptor the process holds open.
    return int(QDir(QStringLiteral("/proc/%1/fd").arg(pid))
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::System)
                   .size());
}

} // namespace testsupport
