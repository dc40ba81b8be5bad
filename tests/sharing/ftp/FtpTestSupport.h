#pragma once

#include <QByteArray>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

// Tools for talking FTP to serve-ftp from tests: the server runs as a child
// process on 127.0.0.1, and clients are plain blocking sockets with timeouts.
namespace ftptest {

// serve-ftp on a folder; stopped when destroyed.
class ServerProcess
{
public:
    ServerProcess() = default;
    ~ServerProcess();
    // Starts it and waits for "listening on <port>".
    bool start(
        const QString& root, const QStringList& extraArguments = {}, const QStringList& environment = {});
    void stop();
    // The server's limit of open descriptors (RLIMIT_NOFILE), set before start.
    void setDescriptorLimit(int limit);
    // Runs the server under this program and its arguments (fiu-run ...),
    // set before start.
    void setWrapper(const QStringList& wrapper) { m_wrapper = wrapper; }
    // Kills it at once (SIGKILL), as a crash would end it.
    void kill();
    // What the server has written to its error output since the last call.
    QByteArray standardError();
    quint16 port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }

private:
    QProcess m_process;
    QStringList m_wrapper;
    quint16 m_port = 0;
};

// A TCP connection made with blocking calls that give up after a timeout.
class Connection
{
public:
    Connection() = default;
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Connects to 127.0.0.1:port from the given local address.
    bool connectTo(quint16 port, const char* from = "127.0.0.1");
    // Takes a connection from a listener made by listen().
    bool listen(const char* address = "127.0.0.1");
    quint16 listeningPort() const { return m_listeningPort; }
    bool accept(int timeoutMs = testsupport::kWaitTimeoutMs);

    bool isOpen() const { return m_fd >= 0; }
    bool send(const QByteArray& bytes);
    // Sends `urgent` as urgent data (TCP out-of-band), then `rest` as usual.
    bool sendUrgent(const QByteArray& urgent, const QByteArray& rest);
    // Everything until the peer closes; nullopt-like empty with *closed false on timeout.
    QByteArray readAll(int timeoutMs = testsupport::kWaitTimeoutMs, bool* closed = nullptr);
    // Reads until `bytes` hold at least `size` bytes or the peer closes.
    QByteArray readSome(qsizetype size, int timeoutMs = testsupport::kWaitTimeoutMs);
    // True when the peer closed within the timeout, after reading what it sent.
    bool waitClosed(int timeoutMs = testsupport::kWaitTimeoutMs);
    // Closes with SO_LINGER 0: the peer sees a reset.
    void reset();
    void close();

protected:
    int m_fd = -1;
    int m_listener = -1;
    quint16 m_listeningPort = 0;
    QByteArray m_pending;
};

// An FTP control connection.
class Client : public Connection
{
public:
    bool connectAndGreet(quint16 port, const char* from = "127.0.0.1");
    // The next complete reply, every line with its CRLF; empty on timeout.
    QByteArray reply(int timeoutMs = testsupport::kWaitTimeoutMs);
    // Sends the line with CRLF and returns the reply.
    QByteArray command(const QByteArray& line);
    bool login();
    // PASV; the port announced, or 0.
    quint16 passive();
};

// The port of a "227 Entering Passive Mode (h1,h2,h3,h4,p1,p2)." reply, or 0.
quint16 passivePort(const QByteArray& reply);

QByteArray randomBytes(qsizetype size, quint32 seed);
void writeFile(const QString& path, const QByteArray& data);
using testfiles::readFile;
// A folder of `entries` names for one small file, made quickly (hard links).
bool makeLargeFolder(const QString& folder, int entries);
// Hidden upload files left anywhere below the folder.
QStringList temporaryUploads(const QString& folder);
// The names of the files whose interrupted uploads are kept in the folder
// (not below it) for a resume, one entry for each kept file.
QStringList keptPartialUploads(const QString& folder);

} // namespace ftptest
