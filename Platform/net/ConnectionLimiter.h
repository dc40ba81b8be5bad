#pragma once

#include <QHash>
#include <QHostAddress>

namespace platform {

// Counts a server's connections by peer address and refuses one over its
// caps: a total that keeps the server's descriptors to a share of the
// process's limit, and for one address a quarter of that total, so that two
// or three peers never hold every place.
class ConnectionLimiter
{
public:
    // Caps for connections that hold up to `descriptorsPerConnection`
    // descriptors each, taking at most a quarter of the process's descriptor
    // limit, and never more than `maxTotal` connections.
    static ConnectionLimiter forDescriptorShare(int descriptorsPerConnection, int maxTotal);
    // The process's soft limit on open descriptors.
    static int descriptorLimit();

    ConnectionLimiter(int total, int perAddress);

    // Counts the connection when it is within the caps.
    bool admit(const QHostAddress& peer);
    // Gives back what admit() counted.
    void release(const QHostAddress& peer);

    int total() const { return m_total; }
    int perAddress() const { return m_perAddress; }
    int count() const { return m_count; }

private:
    int m_total;
    int m_perAddress;
    int m_count = 0;
    QHash<QHostAddress, int> m_byAddress;
};

} // namespace platform
