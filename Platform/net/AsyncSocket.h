#pragma once

#include <deque>
#include <memory>

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>

#include "foundation/Error.h"

class QSocketNotifier;

namespace platform {

class AsyncSocket;
struct FilePumpLink;

// Told of a socket's events on the thread the socket lives on, never from
// inside the call that caused them. Every operation defaults to nothing.
class AsyncSocketDelegate
{
public:
    virtual ~AsyncSocketDelegate() = default;
    // A listening socket accepted a connection; it stays idle until its new
    // owner sets a delegate and asks for reads or writes.
    virtual void socketDidAccept(AsyncSocket* listener, std::unique_ptr<AsyncSocket> socket);
    virtual void socketDidConnect(AsyncSocket* socket);
    virtual void socketDidRead(AsyncSocket* socket, const QByteArray& data, long tag);
    virtual void socketDidWrite(AsyncSocket* socket, long tag);
    // Called once when the connection has ended, whoever ended it. `error` is
    // empty for an orderly close (by the peer or by us) and says why otherwise:
    // a reset, a failed connect, a failed transfer.
    virtual void socketDidDisconnect(AsyncSocket* socket, const QString& error);
};

// A non-blocking TCP socket on the event loop of the thread that made it:
// a listener, or a connection that reads, writes and closes. Bulk transfers
// between the connection and a file (sendFile, receiveToFile) run on a shared
// background thread, so a large transfer never holds up the event loop.
class AsyncSocket : public QObject
{
    Q_OBJECT

public:
    // Reads asked for and not yet answered, at most.
    static constexpr int kMaxPendingReads = 10;

    explicit AsyncSocket(AsyncSocketDelegate* delegate = nullptr, QObject* parent = nullptr);
    ~AsyncSocket() override; // closes at once, without telling the delegate

    void setDelegate(AsyncSocketDelegate* delegate) { m_delegate = delegate; }
    AsyncSocketDelegate* delegate() const { return m_delegate; }

    // Listens on the address (Any: every interface, IPv4 and IPv6) and port
    // (0: one the system picks). On failure the error is errno's (Errno).
    bool listen(const QHostAddress& address, quint16 port, Error* error = nullptr);
    // Starts connecting from `from` (Null: any local address); the delegate
    // hears socketDidConnect or socketDidDisconnect with the reason.
    bool connectToHost(const QHostAddress& address, quint16 port, const QHostAddress& from = QHostAddress(),
        Error* error = nullptr);

    // Asks for whatever bytes arrive next; false when kMaxPendingReads are
    // already waiting.
    bool readData(long tag);
    int pendingReads() const { return int(m_pendingReads.size()); }
    // Drops the reads asked for: bytes stay in the connection for whoever reads next.
    void cancelReads();
    void writeData(const QByteArray& data, long tag);
    // Bytes queued by writeData and not yet handed to the system.
    qint64 bytesToWrite() const;
    // Closes once every queued write has gone out.
    void disconnectAfterWriting();
    // Closes now; queued writes are dropped and a running transfer is stopped
    // (the delegate hears of it with an error).
    void disconnect();

    // Sends the file from `offset` to its end, then closes the connection. The
    // socket takes its own copy of the descriptor; the caller keeps its own.
    void sendFile(int fileDescriptor, qint64 offset);
    // Writes everything the peer sends into the file at the descriptor's
    // position until the peer closes the connection; a reset is an error.
    void receiveToFile(int fileDescriptor);
    // Bytes moved by the last sendFile or receiveToFile.
    qint64 fileBytesTransferred() const { return m_fileBytes; }
    // The errno value of the file write that ended the last receiveToFile
    // (ENOSPC, EDQUOT, EFBIG, ...); 0 when no write failed.
    int fileErrorCode() const { return m_fileError; }
    // Bytes that went through the connection so far, both ways, a running
    // transfer's included: it grows while the connection makes progress.
    qint64 bytesMoved() const;
    // Bytes the peer sent that wait in the connection unread: a receiving
    // transfer is woken only once a quarter MiB waits, or at the end.
    qint64 bytesWaitingToBeRead() const;

    // Whether the peer has ended its side of the connection (or it is gone),
    // seen without reading what it sent before.
    bool peerHasClosed() const;
    // Keeps urgent bytes in the stream (SO_OOBINLINE): a command a client
    // sends as urgent data, as FTP clients send ABOR, arrives whole.
    void keepUrgentDataInline();

    bool isListening() const { return m_listening; }
    bool isConnected() const { return m_connected; }
    bool isOpen() const { return m_fd >= 0; }

    // Addresses are normalised: an IPv4-mapped IPv6 address is given as IPv4.
    // They stay readable after the socket has closed.
    QHostAddress localAddress() const { return m_localAddress; }
    quint16 localPort() const { return m_localPort; }
    QHostAddress peerAddress() const { return m_peerAddress; }
    quint16 peerPort() const { return m_peerPort; }

    static QHostAddress normalized(const QHostAddress& address);

private:
    friend class FilePump;

    struct Write
    {
        QByteArray data;
        qsizetype sent = 0;
        long tag = 0;
    };

    void adopt(int fd, bool connected);
    void readEndpoints();
    void updateNotifiers();
    void onReadable();
    void onWritable();
    void acceptPending();
    void finishConnecting();
    // Closes the descriptor and tells the delegate (later, from the event loop).
    void closeWithError(const QString& error);
    void startPump(int fileDescriptor, qint64 offset, bool sending);
    void pumpFinished(qint64 bytes, const QString& error, int fileError);

    AsyncSocketDelegate* m_delegate = nullptr;
    int m_fd = -1;
    bool m_listening = false;
    bool m_connecting = false;
    bool m_connected = false;
    bool m_closeAfterWriting = false;
    bool m_pumping = false;
    bool m_disconnectReported = false;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    std::deque<long> m_pendingReads;
    std::deque<Write> m_writes;
    std::shared_ptr<FilePumpLink> m_pump;
    qint64 m_fileBytes = 0;
    int m_fileError = 0;
    qint64 m_bytesMoved = 0;
    QHostAddress m_localAddress;
    quint16 m_localPort = 0;
    QHostAddress m_peerAddress;
    quint16 m_peerPort = 0;
};

} // namespace platform
