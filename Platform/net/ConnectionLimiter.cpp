/*
 * Keeps running counts of admitted connections, in total and per normalised peer address. admit
 * and release must be paired with the same peer, and both compare against caps fixed at
 * construction.
 */
#include "net/ConnectionLimiter.h"

#include <algorithm>

#include <sys/resource.h>

#include "net/AsyncSocket.h"

namespace platform {

namespace {

// The servers together leave the application at least half its descriptors.
constexpr int kShareDivisor = 4;
constexpr int kMinTotal = 2;

} // namespace

int ConnectionLimiter::descriptorLimit()
{
    rlimit limit = {};
    // A limit that cannot be read, or is unlimited, counts as 1<<20 (1048576); larger limits are
    // capped there.
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return 1 << 20;
    return int(std::min<rlim_t>(limit.rlim_cur, 1 << 20));
}

ConnectionLimiter ConnectionLimiter::forDescriptorShare(int descriptorsPerConnection, int maxTotal)
{
    // Example: a limit of 1024, 2 descriptors per connection and a maxTotal of 500 give 1024/4/2 =
    // 128 in total and 32 per address.
    const int total = std::clamp(
        descriptorLimit() / kShareDivisor / std::max(1, descriptorsPerConnection), kMinTotal, maxTotal);
    return ConnectionLimiter(total, std::max(1, total / 4));
}

ConnectionLimiter::ConnectionLimiter(int total, int perAddress)
    : m_total(total)
    , m_perAddress(perAddress)
{
}

bool ConnectionLimiter::admit(const QHostAddress& peer)
{
    const QHostAddress address = AsyncSocket::normalized(peer);
    // operator[] inserts a zero count for a new address; a refusal removes it again, so refused
    // peers leave no entries.
    int& held = m_byAddress[address];
    if (m_count >= m_total || held >= m_perAddress) {
        if (held == 0)
            m_byAddress.remove(address);
        return false;
    }
    ++held;
    ++m_count;
    return true;
}

void ConnectionLimiter::release(const QHostAddress& peer)
{
    const QHostAddress address = AsyncSocket::normalized(peer);
    const auto it = m_byAddress.find(address);
    // An address that was never admitted is ignored, and the total is not lowered for it.
    if (it == m_byAddress.end())
        return;
    if (--*it <= 0)
        m_byAddress.erase(it);
    --m_count;
}

} // namespace platform
