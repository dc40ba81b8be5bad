/*
 * Wraps a nonblocking POSIX TCP socket and drives it with Qt socket notifiers on its owner's
 * thread: listening and accepting, connecting, and reading and writing queued chunks by tag, with
 * each event reported to a delegate. For a whole-file transfer, the socket and the file
 * descriptors are duplicated and handed to a FilePump on one shared pump thread, which moves the
 * bytes with sendfile, splice, or read and write. While a pump runs, the socket's own notifiers
 * are disabled. When the pump ends, its result is posted back through a shared FilePumpLink and
 * the connection is closed. Closing detaches that link under its mutex and shuts the connection
 * down, which wakes and stops any pump; the delegate hears of a disconnect once, on a later turn
 * of the event loop.
 */
#include "net/AsyncSocket.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QPointer>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include "foundation/ThreadHandOff.h"

namespace platform {

// Shared by a socket and the pump working for it; the socket detaches itself
// under the lock before it goes away, so the pump never posts to a dead object.
struct FilePumpLink
{
    // Guards owner: finish() posts only while holding it, and closeWithError() clears owner while
    // holding it, so a post to a socket being destroyed cannot slip in between.
    std::mutex mutex;
    AsyncSocket* owner = nullptr;
    // Read by the pump on each pass of its loop and when a read returns 0, to tell a stop from the
    // peer's own close.
    std::atomic<bool> cancelled {false};
    // Bytes the pump has moved so far; read by the owner for progress.
    std::atomic<qint64> bytes {0};
};

namespace {

// Bytes a pump moves per wake-up before giving the other transfers a turn.
constexpr qint64 kPumpSliceBytes = 8 * 1024 * 1024;
// A single sendfile call moves at most 4 MiB, so one 8 MiB slice takes at least two calls.
constexpr size_t kSendfileChunk = 4 * 1024 * 1024;
// The most one read or splice takes in one call, and the capacity asked for the pipe.
constexpr qsizetype kReceiveBuffer = 1024 * 1024;
// A receiving pump is woken only once this much has arrived (or the peer
// closed): fewer wake-ups of the pump thread per megabyte.
constexpr int kReceiveLowWater = 256 * 1024;
// Each readable event delivers at most this much, and it goes to exactly one pending read tag.
constexpr qsizetype kReadChunk = 64 * 1024;
// Bytes handed to the system per wake-up of a writing socket: copying a
// large listing at once into a socket holds the thread for tens of
// milliseconds on a virtual machine.
constexpr qsizetype kWriteSliceBytes = 256 * 1024;
constexpr int kListenBacklog = 64;

QString errnoText(int value)
{
    return QString::fromLocal8Bit(std::strerror(value));
}

// Fails with the errno's code and a message formed as "what: system text"; callers return its
// result as their failure.
bool failErrno(Error* error, int value, const QString& what)
{
    return fail(error, errnoCode(value), what + QStringLiteral(": ") + errnoText(value));
}

// Zero-fills the storage and returns the length bind or connect needs. Any address that is not
// IPv4 takes the IPv6 branch, and a scope id that is not numeric becomes 0. Example: port 8080 is
// stored as htons(8080).
socklen_t toSockaddr(const QHostAddress& address, quint16 port, sockaddr_storage* storage)
{
    std::memset(storage, 0, sizeof *storage);
    if (address.protocol() == QAbstractSocket::IPv4Protocol) {
        auto* in = reinterpret_cast<sockaddr_in*>(storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(port);
        in->sin_addr.s_addr = htonl(address.toIPv4Address());
        return sizeof(sockaddr_in);
    }
    auto* in6 = reinterpret_cast<sockaddr_in6*>(storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    const Q_IPV6ADDR bytes = address.toIPv6Address();
    std::memcpy(&in6->sin6_addr, bytes.c, 16);
    in6->sin6_scope_id = address.scopeId().toUInt();
    return sizeof(sockaddr_in6);
}

// Any family other than AF_INET is read as IPv6.
quint16 portOf(const sockaddr_storage& storage)
{
    if (storage.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(storage).sin_port);
    return ntohs(reinterpret_cast<const sockaddr_in6&>(storage).sin6_port);
}

// Turns off Nagle's delay so that small replies leave at once; a failure is ignored.
void setNoDelay(int fd)
{
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// The thread every file transfer runs on. SIGPIPE is blocked there: sendfile
// to a peer that has gone raises it, and the error code is what we act on.
class PumpThread : public QThread
{
protected:
    // The mask applies to this thread only and is set before the event loop, so no transfer runs
    // without it.
    void run() override
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &set, nullptr);
        exec();
    }
};

// Created and started on the first call; the local static's initialization is thread-safe, and the
// thread is never deleted.
QThread* pumpThread()
{
    // Lives as long as the process: transfers may still be winding down when
    // static objects are destroyed.
    static QThread* thread = [] {
        auto* created = new PumpThread;
        created->setObjectName(QStringLiteral("socket pump"));
        created->start();
        return created;
    }();
    return thread;
}

} // namespace

// Moves bytes between a socket and a file on the pump thread, with
// descriptors of its own, then tells its socket how it ended.
class FilePump : public QObject
{
public:
    // Takes ownership of both descriptors: the destructor closes them, whether the transfer ran to
    // its end or not.
    FilePump(int socket, int file, qint64 offset, bool sending, std::shared_ptr<FilePumpLink> link)
        : m_socket(socket)
        , m_file(file)
        , m_offset(offset)
        , m_sending(sending)
        , m_link(std::move(link))
    {
    }

    ~FilePump() override
    {
        ::close(m_socket);
        ::close(m_file);
        closePipe();
    }

    // Runs on the pump thread through a queued call, so the notifier belongs to that thread.
    // TCP_NODELAY is cleared when sending; the descriptor is a duplicate, so this changes the
    // connection itself. A failure of F_SETPIPE_SZ is ignored. The final step() moves whatever is
    // ready at once, without waiting for the first activation.
    void start()
    {
        m_notifier
            = new QSocketNotifier(m_socket, m_sending ? QSocketNotifier::Write : QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &FilePump::step);
        if (m_sending) {
            const int off = 0;
            ::setsockopt(m_socket, IPPROTO_TCP, TCP_NODELAY, &off, sizeof off);
        } else {
            ::setsockopt(m_socket, SOL_SOCKET, SO_RCVLOWAT, &kReceiveLowWater, sizeof kReceiveLowWater);
            // Bytes go from the connection to the file through a pipe, without
            // a copy through this process; a plain buffer where that fails.
            if (::pipe2(m_pipe, O_CLOEXEC | O_NONBLOCK) == 0)
                ::fcntl(m_pipe[1], F_SETPIPE_SZ, int(kReceiveBuffer));
            else
                m_buffer.reset(new char[kReceiveBuffer]);
        }
        step();
    }

private:
    // Stops after about 8 MiB and leaves the notifier enabled, so other transfers on the thread
    // get a turn before the next activation. A return of 0 (EINTR) retries without adding to the
    // count.
    void step()
    {
        qint64 moved = 0;
        while (!m_done && moved < kPumpSliceBytes) {
            if (m_link->cancelled) {
                finish(QStringLiteral("transfer stopped"));
                return;
            }
            const qint64 n = m_sending ? sendSome() : receiveSome();
            if (n < 0)
                return; // finished, or waiting for the socket
            moved += n;
        }
    }

    // sendfile is given a local copy of the offset, so the file's own position is neither used nor
    // moved, and m_offset advances only on success. Example: a 10 MiB file from offset 0 sends 4
    // MiB and then 4 MiB, reaching the slice. The next wake sends 2 MiB, then gets 0, and finishes
    // with no error.
    qint64 sendSome()
    {
        off_t offset = m_offset;
        const ssize_t n = ::sendfile(m_socket, m_file, &offset, kSendfileChunk);
        if (n > 0) {
            m_offset = offset;
            m_bytes += n;
            m_link->bytes.store(m_bytes, std::memory_order_relaxed);
            return n;
        }
        if (n == 0)
            finish(QString());
        else if (errno == EINTR)
            return 0;
        else if (errno != EAGAIN)
            finish(errnoText(errno));
        return -1;
    }

    // Each end is reset to -1, so closing again after the buffer fallback, and then in the
    // destructor, closes nothing twice.
    void closePipe()
    {
        for (int& end : m_pipe) {
            if (end >= 0)
                ::close(end);
            end = -1;
        }
    }

    // Moves what has arrived through the pipe into the file.
    qint64 spliceSome()
    {
        // The first splice moves up to 1 MiB from the connection into the pipe. EINVAL counts as
        // "no splice support" only before any byte has moved. Returning 0 makes step() try again,
        // now through read(), because the pipe is closed.
        const ssize_t n = ::splice(
            m_socket, nullptr, m_pipe[1], nullptr, size_t(kReceiveBuffer), SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
        if (n < 0 && errno == EINVAL && m_bytes == 0) {
            // A file system that takes no splice: copy instead.
            closePipe();
            m_buffer.reset(new char[kReceiveBuffer]);
            return 0;
        }
        if (n > 0) {
            // `done` is ignored: the pipe keeps its own read position, so each call drains what is
            // left of the n bytes.
            return storeReceived(n, [this](ssize_t, size_t count) {
                return ::splice(m_pipe[0], nullptr, m_file, nullptr, count, SPLICE_F_MOVE);
            });
        }
        return endOfReceive(n);
    }

    // Puts the `n` bytes just received into the file, `write(done, count)`
    // moving at most `count` of them after the first `done`. Returns `n`, or
    // -1 once the file took no more and the transfer is finished.
    template <typename Write> qint64 storeReceived(ssize_t n, Write write)
    {
        // Short writes repeat until all n bytes are stored. A write of 0 bytes is reported as
        // ENOSPC, and m_bytes grows only after every byte is in the file.
        for (ssize_t written = 0; written < n;) {
            const ssize_t w = write(written, size_t(n - written));
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                const int code = w < 0 ? errno : ENOSPC;
                finish(QStringLiteral("writing the file failed: ") + errnoText(code), code);
                return -1;
            }
            written += w;
        }
        m_bytes += n;
        m_link->bytes.store(m_bytes, std::memory_order_relaxed);
        return n;
    }

    // A read of 0 also follows closeWithError's shutdown(), so the cancelled flag decides whether
    // this is a stop or the peer's normal close. EAGAIN returns -1, leaving the wait to the
    // notifier.
    qint64 endOfReceive(ssize_t n)
    {
        if (n == 0)
            finish(m_link->cancelled ? QStringLiteral("transfer stopped") : QString());
        else if (errno == EINTR)
            return 0;
        else if (errno != EAGAIN)
            finish(errnoText(errno));
        return -1;
    }

    qint64 receiveSome()
    {
        if (m_pipe[0] >= 0)
            return spliceSome();
        const ssize_t n = ::read(m_socket, m_buffer.get(), kReceiveBuffer);
        if (n > 0) {
            return storeReceived(n,
                [this](ssize_t done, size_t count) { return ::write(m_file, m_buffer.get() + done, count); });
        }
        return endOfReceive(n);
    }

    // m_done ends the loop in step(), and disabling the notifier prevents any further call before
    // deleteLater runs. The lambda copies bytes, error and fileError because the pump is about to
    // go. With no owner left, nothing is posted.
    void finish(const QString& error, int fileError = 0)
    {
        m_done = true;
        m_notifier->setEnabled(false);
        {
            std::lock_guard lock(m_link->mutex);
            if (AsyncSocket* owner = m_link->owner) {
                const qint64 bytes = m_bytes;
                platform::handOff::invokeQueued(owner,
                    [owner, bytes, error, fileError] { owner->pumpFinished(bytes, error, fileError); });
            }
        }
        deleteLater();
    }

    friend class AsyncSocket;

    int m_socket;
    int m_file;
    qint64 m_offset;
    bool m_sending;
    std::shared_ptr<FilePumpLink> m_link;
    QSocketNotifier* m_notifier = nullptr;
    std::unique_ptr<char[]> m_buffer;
    int m_pipe[2] = {-1, -1};
    qint64 m_bytes = 0;
    bool m_done = false;
};

// The default callbacks do nothing, so a delegate overrides only the ones it needs.
void AsyncSocketDelegate::socketDidAccept(AsyncSocket*, std::unique_ptr<AsyncSocket>) { }
void AsyncSocketDelegate::socketDidConnect(AsyncSocket*) { }
void AsyncSocketDelegate::socketDidRead(AsyncSocket*, const QByteArray&, long) { }
void AsyncSocketDelegate::socketDidWrite(AsyncSocket*, long) { }
void AsyncSocketDelegate::socketDidDisconnect(AsyncSocket*, const QString&) { }

AsyncSocket::AsyncSocket(AsyncSocketDelegate* delegate, QObject* parent)
    : QObject(parent)
    , m_delegate(delegate)
{
}

// With no delegate, and the disconnect marked as already reported, closeWithError only releases
// the descriptor and detaches any pump; no callback or timer is left to outlive this object.
AsyncSocket::~AsyncSocket()
{
    m_delegate = nullptr;
    m_disconnectReported = true;
    closeWithError(QString());
}

QHostAddress AsyncSocket::normalized(const QHostAddress& address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    return isV4 ? QHostAddress(v4) : address;
}

// Any is not an IPv4 address, so it gets an IPv6 socket bound to the IPv6 any-address with
// IPV6_V6ONLY set to 0, which lets IPv4 clients arrive too. Asking for AnyIPv6 explicitly sets the
// option to 1. SO_REUSEADDR allows a rebind while old connections linger. readEndpoints() reports
// the real port when port is 0.
bool AsyncSocket::listen(const QHostAddress& address, quint16 port, Error* error)
{
    if (m_fd >= 0)
        return fail(error, Errno(EISCONN), QStringLiteral("The socket is already in use"));
    const bool any = address == QHostAddress(QHostAddress::Any);
    const bool v4 = address.protocol() == QAbstractSocket::IPv4Protocol;
    int fd = ::socket(v4 ? AF_INET : AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_storage storage;
    socklen_t length = 0;
    if (fd < 0 && any && errno == EAFNOSUPPORT) {
        // No IPv6 on this machine: every IPv4 interface then.
        fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        length = toSockaddr(QHostAddress(QHostAddress::AnyIPv4), port, &storage);
    } else {
        length = toSockaddr(any ? QHostAddress(QHostAddress::AnyIPv6) : address, port, &storage);
        if (fd >= 0 && storage.ss_family == AF_INET6) {
            const int v6Only = address == QHostAddress(QHostAddress::AnyIPv6) ? 1 : 0;
            setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &v6Only, sizeof v6Only);
        }
    }
    if (fd < 0)
        return failErrno(error, errno, QStringLiteral("Cannot make a socket"));
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 || ::listen(fd, kListenBacklog) != 0) {
        const int err = errno;
        ::close(fd);
        return failErrno(error, err, QStringLiteral("Cannot listen on port %1").arg(port));
    }
    m_fd = fd;
    m_listening = true;
    readEndpoints();
    updateNotifiers();
    return true;
}

// The connect is nonblocking, so EINPROGRESS is the normal outcome. The result arrives when the
// socket becomes writable, and is handled in finishConnecting(). A local address is bound with
// port 0, which lets the system choose the port.
bool AsyncSocket::connectToHost(
    const QHostAddress& address, quint16 port, const QHostAddress& from, Error* error)
{
    if (m_fd >= 0)
        return fail(error, Errno(EISCONN), QStringLiteral("The socket is already in use"));
    sockaddr_storage target;
    const socklen_t targetLength = toSockaddr(address, port, &target);
    const int fd = ::socket(target.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return failErrno(error, errno, QStringLiteral("Cannot make a socket"));
    if (!from.isNull()) {
        // The same family as the target: an IPv4 peer is reached from the IPv4
        // form of a dual-stack local address.
        QHostAddress local = normalized(from);
        if (target.ss_family == AF_INET6 && local.protocol() == QAbstractSocket::IPv4Protocol)
            local = QHostAddress(QStringLiteral("::ffff:") + local.toString());
        sockaddr_storage source;
        const socklen_t sourceLength = toSockaddr(local, 0, &source);
        if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sourceLength) != 0) {
            const int err = errno;
            ::close(fd);
            return failErrno(error, err, QStringLiteral("Cannot bind to %1").arg(local.toString()));
        }
    }
    if (::connect(fd, reinterpret_cast<sockaddr*>(&target), targetLength) != 0 && errno != EINPROGRESS) {
        const int err = errno;
        ::close(fd);
        return failErrno(
            error, err, QStringLiteral("Cannot connect to %1 port %2").arg(address.toString()).arg(port));
    }
    m_fd = fd;
    m_connecting = true;
    m_disconnectReported = false;
    updateNotifiers();
    return true;
}

// Used for accepted connections and for completed connects. Setting connected lets the read and
// write queues enable their notifiers.
void AsyncSocket::adopt(int fd, bool connected)
{
    m_fd = fd;
    m_connected = connected;
    setNoDelay(fd);
    readEndpoints();
    updateNotifiers();
}

// A listening socket has no peer, so only its local end is read.
void AsyncSocket::readEndpoints()
{
    sockaddr_storage storage;
    socklen_t length = sizeof storage;
    if (::getsockname(m_fd, reinterpret_cast<sockaddr*>(&storage), &length) == 0) {
        m_localAddress = normalized(QHostAddress(reinterpret_cast<sockaddr*>(&storage)));
        m_localPort = portOf(storage);
    }
    length = sizeof storage;
    if (!m_listening && ::getpeername(m_fd, reinterpret_cast<sockaddr*>(&storage), &length) == 0) {
        m_peerAddress = normalized(QHostAddress(reinterpret_cast<sockaddr*>(&storage)));
        m_peerPort = portOf(storage);
    }
}

// The notifiers are made once per descriptor and deleted in closeWithError(). Reading is enabled
// only while a read is requested, so unrequested data waits in the kernel. Writing is enabled only
// while data is queued, because a connected socket is nearly always writable and would otherwise
// wake the loop without end.
void AsyncSocket::updateNotifiers()
{
    if (m_fd < 0)
        return;
    if (!m_readNotifier) {
        m_readNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_readNotifier, &QSocketNotifier::activated, this, &AsyncSocket::onReadable);
        m_writeNotifier = new QSocketNotifier(m_fd, QSocketNotifier::Write, this);
        connect(m_writeNotifier, &QSocketNotifier::activated, this, &AsyncSocket::onWritable);
    }
    const bool transferring = m_pumping;
    m_readNotifier->setEnabled(m_listening || (m_connected && !transferring && !m_pendingReads.empty()));
    m_writeNotifier->setEnabled(m_connecting || (m_connected && !transferring && !m_writes.empty()));
}

// Returns false once kMaxPendingReads tags are queued; each queued tag later receives exactly one
// chunk.
bool AsyncSocket::readData(long tag)
{
    if (int(m_pendingReads.size()) >= kMaxPendingReads)
        return false;
    m_pendingReads.push_back(tag);
    updateNotifiers();
    return true;
}

void AsyncSocket::cancelReads()
{
    m_pendingReads.clear();
    updateNotifiers();
}

// Data is dropped without notice when there is no connection, when listening, or once closing
// after writing has begun. The tag is reported only after its last byte is sent.
void AsyncSocket::writeData(const QByteArray& data, long tag)
{
    if (m_fd < 0 || m_listening || m_closeAfterWriting)
        return;
    m_writes.push_back(Write {data, 0, tag});
    updateNotifiers();
}

qint64 AsyncSocket::bytesToWrite() const
{
    qint64 total = 0;
    for (const Write& write : m_writes)
        total += write.data.size() - write.sent;
    return total;
}

// A poll with a zero timeout: POLLRDHUP reports that the peer has shut down its writing, even
// while unread data remains. A closed or listening socket counts as closed.
bool AsyncSocket::peerHasClosed() const
{
    if (m_fd < 0 || m_listening)
        return true;
    pollfd entry {m_fd, POLLRDHUP, 0};
    return ::poll(&entry, 1, 0) > 0 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

void AsyncSocket::keepUrgentDataInline()
{
    const int on = 1;
    if (m_fd >= 0)
        ::setsockopt(m_fd, SOL_SOCKET, SO_OOBINLINE, &on, sizeof on);
}

// While connecting, the close waits for finishConnecting(). While writes are queued, onWritable()
// closes once they are drained. A running pump closes the socket itself when it ends.
void AsyncSocket::disconnectAfterWriting()
{
    if (m_fd < 0)
        return;
    m_closeAfterWriting = true;
    if (m_writes.empty() && !m_pumping && !m_connecting)
        closeWithError(QString());
}

// While a pump runs, the delegate receives "transfer stopped" instead of an empty reason.
void AsyncSocket::disconnect()
{
    closeWithError(m_pumping ? QStringLiteral("transfer stopped") : QString());
}

// One recv per activation serves the oldest tag. The notifier is updated before the delegate runs,
// so a readData() call made from the callback takes effect. A result of 0 is the peer's orderly
// close, and EAGAIN or EINTR simply waits.
void AsyncSocket::onReadable()
{
    if (m_listening) {
        acceptPending();
        return;
    }
    if (m_pendingReads.empty() || m_pumping)
        return;
    QByteArray buffer(kReadChunk, Qt::Uninitialized);
    const ssize_t n = ::recv(m_fd, buffer.data(), size_t(buffer.size()), 0);
    if (n > 0) {
        m_bytesMoved += n;
        buffer.truncate(n);
        const long tag = m_pendingReads.front();
        m_pendingReads.pop_front();
        updateNotifiers();
        if (m_delegate)
            m_delegate->socketDidRead(this, buffer, tag);
        return;
    }
    if (n == 0)
        closeWithError(QString());
    else if (errno != EAGAIN && errno != EINTR)
        closeWithError(errnoText(errno));
}

// The QPointer stops the loop if the delegate deletes this listener. Accepting repeats until
// accept4 fails, so one activation drains the backlog. The new socket has no delegate; the
// listener's delegate receives ownership of it, and with no delegate it is destroyed here.
void AsyncSocket::acceptPending()
{
    QPointer<AsyncSocket> self(this);
    while (self && m_listening) {
        const int fd = ::accept4(m_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return; // EAGAIN, or a connection that went away before we took it
        auto socket = std::make_unique<AsyncSocket>();
        socket->adopt(fd, true);
        if (m_delegate)
            m_delegate->socketDidAccept(this, std::move(socket));
    }
}

// Stops after about 256 KiB per activation. Example: a 600 KiB write sends a 256 KiB chunk; the
// next pass sees sentNow at the slice and returns, and the still-enabled notifier brings it back
// for the rest. A partial send (n < chunk) means the kernel buffer is full.
void AsyncSocket::onWritable()
{
    if (m_connecting) {
        finishConnecting();
        return;
    }
    QPointer<AsyncSocket> self(this);
    qint64 sentNow = 0;
    while (self && m_fd >= 0 && !m_writes.empty() && !m_pumping) {
        if (sentNow >= kWriteSliceBytes)
            return; // the rest when the event loop comes back here
        Write& write = m_writes.front();
        const qsizetype chunk = qMin<qsizetype>(write.data.size() - write.sent, kWriteSliceBytes);
        const ssize_t n = ::send(m_fd, write.data.constData() + write.sent, size_t(chunk), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EAGAIN || errno == EINTR)
                return;
            closeWithError(errnoText(errno));
            return;
        }
        write.sent += n;
        sentNow += n;
        m_bytesMoved += n;
        if (write.sent < write.data.size()) {
            if (n < chunk)
                return; // the system takes no more for now
            continue;
        }
        const long tag = write.tag;
        m_writes.pop_front();
        updateNotifiers();
        if (m_delegate)
            m_delegate->socketDidWrite(this, tag);
    }
    if (self && m_fd >= 0 && m_writes.empty() && m_closeAfterWriting && !m_pumping)
        closeWithError(QString());
}

// SO_ERROR gives the outcome of the asynchronous connect. Success goes through adopt(), which
// marks the socket connected, reads the endpoints and sets no-delay before the delegate is told.
void AsyncSocket::finishConnecting()
{
    int err = 0;
    socklen_t length = sizeof err;
    if (::getsockopt(m_fd, SOL_SOCKET, SO_ERROR, &err, &length) != 0)
        err = errno;
    if (err != 0) {
        closeWithError(errnoText(err));
        return;
    }
    m_connecting = false;
    adopt(m_fd, true);
    QPointer<AsyncSocket> self(this);
    if (m_delegate)
        m_delegate->socketDidConnect(this);
    if (self && m_closeAfterWriting)
        disconnectAfterWriting();
}

// Requires a connected socket with no pump and no queued writes; otherwise the connection is
// closed. The pump gets duplicated descriptors, so closing this socket cannot pull a descriptor
// out from under it. updateNotifiers() disables this socket's notifiers, and start() is queued so
// that it runs on the pump thread after the move.
void AsyncSocket::startPump(int fileDescriptor, qint64 offset, bool sending)
{
    if (!m_connected || m_pumping || !m_writes.empty()) {
        closeWithError(QStringLiteral("the connection is not ready for a transfer"));
        return;
    }
    const int socketCopy = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
    const int fileCopy = socketCopy < 0 ? -1 : ::fcntl(fileDescriptor, F_DUPFD_CLOEXEC, 0);
    if (fileCopy < 0) {
        const int err = errno;
        if (socketCopy >= 0)
            ::close(socketCopy);
        closeWithError(errnoText(err));
        return;
    }
    m_pumping = true;
    m_fileBytes = 0;
    m_fileError = 0;
    m_pump = std::make_shared<FilePumpLink>();
    m_pump->owner = this;
    updateNotifiers();
    auto* pump = new FilePump(socketCopy, fileCopy, offset, sending, m_pump);
    pump->moveToThread(pumpThread());
    platform::handOff::invokeQueued(pump, [pump] { pump->start(); });
}

// Adds the running pump's live count. pumpFinished() adds the final count and resets m_pump in the
// same call, so no byte is counted twice.
qint64 AsyncSocket::bytesMoved() const
{
    return m_bytesMoved + (m_pump ? m_pump->bytes.load(std::memory_order_relaxed) : 0);
}

qint64 AsyncSocket::bytesWaitingToBeRead() const
{
    int waiting = 0;
    return m_fd >= 0 && !m_listening && ::ioctl(m_fd, FIONREAD, &waiting) == 0 ? waiting : 0;
}

void AsyncSocket::sendFile(int fileDescriptor, qint64 offset)
{
    startPump(fileDescriptor, offset, true);
}

void AsyncSocket::receiveToFile(int fileDescriptor)
{
    startPump(fileDescriptor, 0, false);
}

// Runs on the socket's thread through the queued call from finish(). The transfer's error becomes
// the disconnect reason, and m_fileBytes and m_fileError stay readable after the close.
void AsyncSocket::pumpFinished(qint64 bytes, const QString& error, int fileError)
{
    m_fileBytes = bytes;
    m_fileError = fileError;
    m_bytesMoved += bytes;
    m_pumping = false;
    m_pump.reset();
    closeWithError(error);
}

// Clearing owner under the mutex means a pump that has not yet posted never will. shutdown() makes
// the pump's reads return 0 and its sends fail, so it stops. The disconnect goes through a
// zero-delay timer owned by this object, so the delegate is never called inside the caller's own
// stack, and the timer is dropped if this object is destroyed first. A listening socket never
// reports a disconnect.
void AsyncSocket::closeWithError(const QString& error)
{
    if (m_pump) {
        std::lock_guard lock(m_pump->mutex);
        m_pump->owner = nullptr;
        m_pump->cancelled = true;
        // Wakes the pump: its copy of the descriptor names the same connection.
        ::shutdown(m_fd, SHUT_RDWR);
    }
    m_pump.reset();
    m_pumping = false;
    delete m_readNotifier;
    delete m_writeNotifier;
    m_readNotifier = m_writeNotifier = nullptr;
    const bool wasOpen = m_fd >= 0 && !m_listening;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    m_listening = m_connecting = m_connected = m_closeAfterWriting = false;
    m_pendingReads.clear();
    m_writes.clear();
    if (!wasOpen || m_disconnectReported)
        return;
    m_disconnectReported = true;
    QTimer::singleShot(0, this, [this, error] {
        if (m_delegate)
            m_delegate->socketDidDisconnect(this, error);
    });
}

} // namespace platform
