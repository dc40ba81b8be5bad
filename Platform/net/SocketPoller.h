#pragma once

#include <cstdint>
#include <functional>
#include <unordered_map>

#include <QObject>
#include <QSocketNotifier>

namespace platform {

// Watches many sockets through one epoll descriptor, which alone is in the
// event loop's poll: an idle connection then costs a turn of the loop
// nothing, where a notifier of its own is polled at every turn.
class SocketPoller : public QObject
{
    Q_OBJECT
public:
    // Told which of the watched conditions hold.
    using Handler = std::function<void(bool readable, bool writable)>;

    SocketPoller();
    ~SocketPoller() override;
    SocketPoller(const SocketPoller&) = delete;
    SocketPoller& operator=(const SocketPoller&) = delete;

    bool isValid() const { return m_epoll >= 0; }
    // Starts watching a socket, for nothing until setWatched().
    bool add(int fd, Handler handler);
    void setWatched(int fd, bool read, bool write);
    // Before the socket is closed; no handler of it runs afterwards.
    void remove(int fd);

private:
    void dispatch();

    struct Entry
    {
        Handler handler;
        std::uint32_t events = 0;
        std::uint32_t generation = 0;
    };
    int m_epoll = -1;
    QSocketNotifier* m_notifier = nullptr;
    std::unordered_map<int, Entry> m_entries;
    std::uint32_t m_generation = 0;
};

} // namespace platform
