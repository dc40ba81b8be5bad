#pragma once

#include <vector>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "support/TestEnvironment.h"

namespace testsupport {

// Many TCP connections to a server on 127.0.0.1 that say nothing, as a peer
// that wants to use up the server's descriptors holds them; and what the
// server told each before closing it.
class Crowd
{
public:
    Crowd(quint16 port, int count, const char* from = "127.0.0.1");
    ~Crowd();
    Crowd(const Crowd&) = delete;
    Crowd& operator=(const Crowd&) = delete;

    int size() const { return int(m_members.size()); }
    // Has every connection send these bytes (a request head, a part of a
    // body) and then fall silent.
    void sendFromEach(const QByteArray& bytes);
    // Reads what arrives until at least `count` connections were closed by
    // the server (then a moment longer, for stragglers) or the timeout passes.
    bool waitUntilClosed(int count, int timeoutMs = kWaitTimeoutMs);
    // Connections the server closed, and the first line each was told.
    int closedCount() const;
    QStringList firstLinesOfClosed() const;
    // Connections still open on which nothing arrived.
    int silentOpenCount() const;
    void closeAll();

private:
    void pollOnce(int timeoutMs);

    struct Member
    {
        int fd = -1;
        bool closed = false;
        QByteArray received;
    };
    std::vector<Member> m_members;
};

// The number of descriptors the process holds open.
int openDescriptors(qint64 pid);

} // namespace testsupport
