/*
 * Helpers for the FTP tests, built on plain POSIX sockets with deadlines. ServerProcess runs the
 * serve-ftp program as a child and learns its port from the child's first line of output.
 * Connection is a blocking TCP socket that can connect from a chosen loopback address, listen,
 * accept, send (urgent data too) and read until a deadline. Client adds FTP reply framing on
 * Connection's socket and its m_pending buffer, which keeps unread bytes between calls. The free
 * functions parse PASV replies and build test data and file checks.
 */
#include "FtpTestSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include "foundation/HiddenTemporary.h"

namespace ftptest {

ServerProcess::~ServerProcess()
{
    // Stops the child so no server process outlives the object.
    stop();
}

bool ServerProcess::start(
    const QString& root, const QStringList& extraArguments, const QStringList& environment)
{
    // The environment is set only when extras are given; otherwise the child inherits this
    // process's environment unchanged.
    if (!environment.isEmpty()) {
        QStringList env = QProcess::systemEnvironment();
        env += environment;
        m_process.setEnvironment(env);
    }
    QStringList arguments
        = QStringList {QStringLiteral("--root"), root, QStringLiteral("--stdin")} + extraArguments;
    if (m_wrapper.isEmpty()) {
        m_process.start(QStringLiteral(FOLIVANT_SERVE_FTP), arguments);
    } else {
        // With a wrapper, its first element becomes the program, and its other elements go before
        // the server path and the usual arguments.
        arguments = m_wrapper.mid(1) + QStringList {QStringLiteral(FOLIVANT_SERVE_FTP)} + arguments;
        m_process.start(m_wrapper.first(), arguments);
    }
    if (!m_process.waitForStarted(testsupport::kWaitTimeoutMs))
        return false;
    // Waits for a full first line, polling in 100 ms steps until a line is ready, the child exits
    // or the deadline passes.
    QDeadlineTimer deadline(testsupport::kWaitTimeoutMs);
    while (!m_process.canReadLine() && m_process.state() == QProcess::Running && !deadline.hasExpired())
        m_process.waitForReadyRead(100);
    const QByteArray line = m_process.readLine().trimmed();
    if (!line.startsWith("listening on "))
        return false;
    // 13 is the length of "listening on ". For example, "listening on 40123" gives port 40123,
    // while a line with extra text after the number gives 0 and so false.
    m_port = quint16(line.mid(13).toUInt());
    return m_port != 0;
}

void ServerProcess::setDescriptorLimit(int limit)
{
    // Runs in the child before the server program starts, setting both soft and hard open-file
    // limits; it applies to the next start().
    m_process.setChildProcessModifier([limit] {
        const rlimit value {rlim_t(limit), rlim_t(limit)};
        ::setrlimit(RLIMIT_NOFILE, &value);
    });
}

// Closes the child's stdin first and waits up to ten seconds for it to exit, then kills it. A
// process that is not running returns at once, so repeated calls do nothing.
void ServerProcess::stop()
{
    if (m_process.state() == QProcess::NotRunning)
        return;
    m_process.closeWriteChannel();
    if (!m_process.waitForFinished(10000)) {
        m_process.kill();
        m_process.waitForFinished();
    }
}

void ServerProcess::kill()
{
    m_process.kill();
    m_process.waitForFinished();
}

namespace {

// Builds an IPv4 address in network byte order from a dotted quad; port 0 leaves the choice to
// bind.
sockaddr_in loopback(const char* address, quint16 port)
{
    sockaddr_in in {};
    in.sin_family = AF_INET;
    in.sin_port = htons(port);
    inet_pton(AF_INET, address, &in.sin_addr);
    return in;
}

// Waits no longer than the deadline's remaining time, clamped at 0, and returns false on a timeout
// or a poll error alike.
bool waitReadable(int fd, QDeadlineTimer& deadline)
{
    pollfd entry {fd, POLLIN, 0};
    const int remaining = int(qMax<qint64>(0, deadline.remainingTime()));
    return ::poll(&entry, 1, remaining) > 0;
}

} // namespace

Connection::~Connection()
{
    close();
}

bool Connection::connectTo(quint16 port, const char* from)
{
    close();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source = loopback(from, 0);
    sockaddr_in target = loopback("127.0.0.1", port);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) != 0
        || ::connect(fd, reinterpret_cast<sockaddr*>(&target), sizeof target) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    return true;
}

// Listens with a backlog of 4 on a port the system chooses, then reads that port back with
// getsockname.
bool Connection::listen(const char* address)
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local = loopback(address, 0);
    socklen_t length = sizeof local;
    if (::bind(m_listener, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0
        || ::listen(m_listener, 4) != 0
        || ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&local), &length) != 0)
        return false;
    m_listeningPort = ntohs(local.sin_port);
    return true;
}

bool Connection::accept(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // Returns false without waiting when listen() has not set up a listener.
    if (m_listener < 0 || !waitReadable(m_listener, deadline))
        return false;
    m_fd = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    return m_fd >= 0;
}

// Loops because send may write only part of the bytes. MSG_NOSIGNAL turns a closed peer into a
// false return instead of SIGPIPE.
bool Connection::send(const QByteArray& bytes)
{
    for (qsizetype sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += n;
    }
    return true;
}

bool Connection::sendUrgent(const QByteArray& urgent, const QByteArray& rest)
{
    // The last byte of a send with MSG_OOB is the urgent one.
    return ::send(m_fd, urgent.constData(), size_t(urgent.size()), MSG_OOB | MSG_NOSIGNAL) == urgent.size()
        && send(rest);
}

// Starts with bytes left over from earlier reads, then reads until the peer ends the stream or the
// deadline passes; a poll timeout only re-checks the deadline. closed tells whether the loop ended
// on end of stream or an error rather than on time.
QByteArray Connection::readAll(int timeoutMs, bool* closed)
{
    QDeadlineTimer deadline(timeoutMs);
    QByteArray data = std::exchange(m_pending, {});
    bool ended = false;
    while (m_fd >= 0 && !deadline.hasExpired()) {
        if (!waitReadable(m_fd, deadline))
            continue;
        char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ended = true;
            break;
        }
        data.append(buffer, n);
    }
    if (closed)
        *closed = ended;
    return data;
}

// Stops once at least size bytes are buffered, the peer ends or time runs out, and hands back
// everything buffered, which may be more or less than size.
QByteArray Connection::readSome(qsizetype size, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (m_pending.size() < size && m_fd >= 0 && !deadline.hasExpired()) {
        if (!waitReadable(m_fd, deadline))
            continue;
        char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        m_pending.append(buffer, n);
    }
    return std::exchange(m_pending, {});
}

bool Connection::waitClosed(int timeoutMs)
{
    bool closed = false;
    // Whatever arrived before the end goes back into m_pending, so a last reply can still be read
    // with reply().
    m_pending = readAll(timeoutMs, &closed);
    return closed;
}

void Connection::reset()
{
    if (m_fd < 0)
        return;
    // Lingering on with a zero time makes close send a reset instead of a normal shutdown.
    const linger abortive {1, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_LINGER, &abortive, sizeof abortive);
    close();
}

void Connection::close()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (m_listener >= 0)
        ::close(m_listener);
    // Both descriptors are marked closed, so a second close() or the destructor does nothing.
    m_fd = m_listener = -1;
}

bool Client::connectAndGreet(quint16 port, const char* from)
{
    return connectTo(port, from) && reply() == "220 Service ready.\r\n";
}

QByteArray Client::reply(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // A reply ends with a line "ddd text" whose code matches its first line's.
    const auto complete = [](const QByteArray& bytes) -> qsizetype {
        if (bytes.size() < 4)
            return -1;
        const QByteArray code = bytes.left(3);
        const bool multiLine = bytes.at(3) == '-';
        qsizetype start = 0;
        while (true) {
            const qsizetype end = bytes.indexOf("\r\n", start);
            if (end < 0)
                return -1;
            const QByteArray line = bytes.mid(start, end - start);
            if (!multiLine || (line.startsWith(code) && line.size() >= 4 && line.at(3) == ' '))
                return end + 2;
            start = end + 2;
        }
    };
    while (complete(m_pending) < 0 && m_fd >= 0 && !deadline.hasExpired()) {
        if (!waitReadable(m_fd, deadline))
            continue;
        char buffer[65536];
        const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
        if (n <= 0)
            break;
        m_pending.append(buffer, n);
    }
    // On a timeout or a closed socket without a full reply, an empty array is returned and the
    // partial bytes stay in m_pending.
    const qsizetype length = complete(m_pending);
    if (length < 0)
        return QByteArray();
    const QByteArray result = m_pending.left(length);
    m_pending.remove(0, length);
    return result;
}

QByteArray Client::command(const QByteArray& line)
{
    // Empty both when sending fails and when no reply arrives.
    if (!send(line + "\r\n"))
        return QByteArray();
    return reply();
}

bool Client::login()
{
    // Succeeds only if USER alone logs in, as it does when the server has no user table.
    return command("USER anonymous").startsWith("230 ");
}

quint16 Client::passive()
{
    return passivePort(command("PASV"));
}

quint16 passivePort(const QByteArray& reply)
{
    static const QRegularExpression pattern(
        QStringLiteral("^227 .*\\((\\d+),(\\d+),(\\d+),(\\d+),(\\d+),(\\d+)\\)"));
    const QRegularExpressionMatch match = pattern.match(QString::fromLatin1(reply));
    if (!match.hasMatch())
        return 0;
    // The last two numbers of the h1,h2,h3,h4,p1,p2 tuple give p1*256+p2; for example,
    // (127,0,0,1,195,80) gives 50000. The address is ignored, and a reply that is not 227 gives 0.
    return quint16(match.captured(5).toUInt() * 256 + match.captured(6).toUInt());
}

QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QRandomGenerator generator(seed);
    QByteArray data(size, Qt::Uninitialized);
    // The same seed gives the same bytes: whole 32-bit words first, then the last size%4 bytes one
    // at a time. For example, size 10 fills 2 words and then draws 2 single bytes.
    generator.fillRange(reinterpret_cast<quint32*>(data.data()), size / 4);
    for (qsizetype i = size / 4 * 4; i < size; ++i)
        data[i] = char(generator.bounded(256));
    return data;
}

void writeFile(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // A file that cannot be opened is skipped without any report.
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
}

// Creates one real file and entries-1 hard links to it, so thousands of names cost one file's
// data; returns false at the first link that fails.
bool makeLargeFolder(const QString& folder, int entries)
{
    if (!QDir().mkpath(folder))
        return false;
    const QByteArray first = QFile::encodeName(folder + QStringLiteral("/entry-0"));
    writeFile(QFile::decodeName(first), "x");
    for (int i = 1; i < entries; ++i) {
        const QByteArray name = QFile::encodeName(folder + QStringLiteral("/entry-%1").arg(i));
        if (::link(first.constData(), name.constData()) != 0)
            return false;
    }
    return true;
}

QStringList temporaryUploads(const QString& folder)
{
    QStringList found;
    // Searches subfolders too, and includes hidden and system files.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (platform::HiddenTemporary::parse(it.fileName()))
            found.append(path);
    }
    return found;
}

QStringList keptPartialUploads(const QString& folder)
{
    QStringList names;
    for (const QString& name : QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System)) {
        // ".<name>.<pid>-<random>.part"
        if (!platform::HiddenTemporary::parse(name) || !name.endsWith(QLatin1String(".part")))
            continue;
        // For example, ".data.bin.1234-ab12.part" has the stem "data.bin.1234-ab12" between its
        // leading dot and last dot. Dropping the stem's last dotted part leaves "data.bin".
        const QString stem = name.mid(1, name.lastIndexOf(QLatin1Char('.')) - 1);
        names.append(stem.left(stem.lastIndexOf(QLatin1Char('.'))));
    }
    names.sort();
    return names;
}

} // namespace ftptest
