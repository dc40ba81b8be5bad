/*
 * Multiplexes many sockets through one epoll instance, whose own descriptor is watched by a single
 * QSocketNotifier. When that notifier fires, dispatch() collects ready events without blocking and
 * calls each socket's handler. add() registers a socket with no events, setWatched() chooses read
 * and write interest, and remove() unregisters it before it is closed. Each registration gets a
 * fresh generation number, packed with the descriptor into the event's data, so events for a
 * removed or reused descriptor are dropped.
 */
#include "net/SocketPoller.h"

#include <cerrno>

#include <sys/epoll.h>
#include <unistd.h>

namespace platform {

namespace {

// Events taken in one turn of the loop; the rest come at the next.
constexpr int kEventsPerTurn = 256;

// Generation in the high 32 bits, descriptor in the low: fd 7 with generation 3 gives
// 0x0000000300000007.
std::uint64_t tag(int fd, std::uint32_t generation)
{
    return (std::uint64_t(generation) << 32) | std::uint32_t(fd);
}

} // namespace

SocketPoller::SocketPoller()
    : m_epoll(::epoll_create1(EPOLL_CLOEXEC))
{
    if (m_epoll < 0)
        return;
    // If epoll_create1 failed no notifier is made, and add() refuses every socket.
    m_notifier = new QSocketNotifier(m_epoll, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SocketPoller::dispatch);
}

SocketPoller::~SocketPoller()
{
    delete m_notifier;
    if (m_epoll >= 0)
        ::close(m_epoll);
}

bool SocketPoller::add(int fd, Handler handler)
{
    if (m_epoll < 0 || fd < 0)
        return false;
    Entry& entry = m_entries[fd];
    entry.handler = std::move(handler);
    // Interest starts empty, so nothing is reported until setWatched().
    entry.events = 0;
    entry.generation = ++m_generation;
    epoll_event event = {};
    event.events = 0;
    event.data.u64 = tag(fd, entry.generation);
    if (::epoll_ctl(m_epoll, EPOLL_CTL_ADD, fd, &event) != 0) {
        m_entries.erase(fd);
        return false;
    }
    return true;
}

void SocketPoller::setWatched(int fd, bool read, bool write)
{
    const auto it = m_entries.find(fd);
    if (it == m_entries.end())
        return;
    const std::uint32_t events
        = (read ? std::uint32_t(EPOLLIN) : 0u) | (write ? std::uint32_t(EPOLLOUT) : 0u);
    // An unchanged interest set skips the system call.
    if (events == it->second.events)
        return;
    it->second.events = events;
    epoll_event event = {};
    event.events = events;
    event.data.u64 = tag(fd, it->second.generation);
    ::epoll_ctl(m_epoll, EPOLL_CTL_MOD, fd, &event);
}

void SocketPoller::remove(int fd)
{
    if (m_entries.erase(fd) > 0)
        ::epoll_ctl(m_epoll, EPOLL_CTL_DEL, fd, nullptr);
}

void SocketPoller::dispatch()
{
    // A zero timeout keeps epoll_wait from blocking; a call interrupted by a signal is retried.
    epoll_event events[kEventsPerTurn];
    int count = -1;
    do {
        count = ::epoll_wait(m_epoll, events, kEventsPerTurn, 0);
    } while (count < 0 && errno == EINTR);
    for (int i = 0; i < count; ++i) {
        const int fd = int(std::uint32_t(events[i].data.u64));
        const auto generation = std::uint32_t(events[i].data.u64 >> 32);
        // A handler run before may have removed this socket, or another
        // may have taken its number since.
        const auto it = m_entries.find(fd);
        if (it == m_entries.end() || it->second.generation != generation)
            continue;
        const std::uint32_t happened = events[i].events;
        const bool failed = (happened & (EPOLLERR | EPOLLHUP)) != 0;
        // As a notifier would: an error or hang-up wakes what is watched.
        const bool readable = (it->second.events & EPOLLIN) && ((happened & EPOLLIN) || failed);
        const bool writable = (it->second.events & EPOLLOUT) && ((happened & EPOLLOUT) || failed);
        if (readable || writable) {
            // The handler is copied before the call, so it may remove or replace its own entry
            // without destroying the function that is running.
            const Handler handler = it->second.handler;
            handler(readable, writable);
        }
    }
}

} // namespace platform
