#include "BISFtpConnection.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include "FtpDirectoryListing.h"
#include "FtpPaths.h"
#include "FtpReplies.h"
#include "document/Document.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/HiddenTemporary.h"
#include "foundation/Log.h"
#include "foundation/MainHandBack.h"
#include "foundation/Paths.h"
#include "foundation/ReplacingFile.h"
#include "foundation/SystemFiles.h"

using platform::AsyncSocket;
using platform::AsyncSocketDelegate;
using platform::FileManager;
using platform::FtpCommandReader;
using platform::SystemFiles;
namespace Paths = platform::Paths;

namespace {

// Stop reading commands while this much of the replies waits for the client.
constexpr qint64 kMaxQueuedReplyBytes = 256 * 1024;
// How long after an upload's data ends the control connection is watched for
// the client's end before the upload counts as complete; a killed client's
// two connections were seen to close up to 2 ms apart.
constexpr int kClientGoneWithinMs = 25;
// A listing is sent as it is made, in pieces of about this size.
constexpr qsizetype kListingPieceBytes = 64 * 1024;
// Commands that wait for an upload's end, at most; reading stops meanwhile.
constexpr size_t kMaxHeldCommands = 32;

// Freeing the pages of a large file that loses its last name can take the
// kernel most of a second: such files are held open while their name goes,
// and the last reference is closed on a worker thread, never on this one.
int holdForRemoval(const QString& path)
{
    return SystemFiles::open(path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
}

// One worker for the sessions' slow file work, so that it never holds more
// than one thread (and what a thread holds) however many sessions run.
platform::DispatchQueue& fileQueue()
{
    static platform::DispatchQueue queue(QStringLiteral("ftp file queue"));
    return queue;
}

// Listings are read here a slice at a time, the sessions' listings taking
// turns: a small folder's listing waits for one slice of each large one
// under way, never for a whole one, and no thread is added per session.
platform::DispatchQueue& listingQueue()
{
    static platform::DispatchQueue queue(QStringLiteral("ftp listing queue"));
    return queue;
}

// Entries read in one turn of a listing; about a millisecond of work.
constexpr int kListingSliceEntries = 256;

struct ListingJob
{
    std::unique_ptr<FtpListingReader> reader;
    std::shared_ptr<std::atomic<bool>> cancelled;
    // Hands a piece to the session on the main thread.
    std::function<void(QByteArray text, bool last, bool failed)> send;
};

void readListingSlice(const std::shared_ptr<ListingJob>& job)
{
    if (job->cancelled->load(std::memory_order_relaxed))
        return;
    std::string text;
    job->reader->readMore(kListingSliceEntries, std::size_t(kListingPieceBytes), &text);
    const bool last = job->reader->atEnd();
    if (!text.empty() || last)
        job->send(ftpListingText(text), last, job->reader->failed());
    if (!last)
        listingQueue().async([job] { readListingSlice(job); }); // behind the other listings' turns
}

void closeLater(int fd)
{
    if (fd >= 0)
        fileQueue().async([fd] { SystemFiles::close(fd); });
}

// Gives the finished upload at `temporary` the name `target` (the one
// exchange of ReplacingFile); the old file it swapped names with is removed
// here, its pages freed by the last close, which can take long: that runs on
// this worker after the upload has been confirmed.
bool putInPlace(const QString& temporary, const QString& target)
{
    bool oldFileLeft = false;
    if (!platform::ReplacingFile::exchangeInto(temporary, target, &oldFileLeft)) {
        qCWarning(lcFtp).noquote() << "FTPCON: cannot put the upload in place:" << qt_error_string(errno);
        return false;
    }
    if (oldFileLeft) {
        const int replaced = holdForRemoval(temporary);
        SystemFiles::removeFile(temporary);
        closeLater(replaced);
    }
    return true;
}

// Whether trying the same again may help: a missing or forbidden name never
// changes by itself, and a client that retries 450 would retry for ever.
bool transientFileError(int error)
{
    switch (error) {
    case EAGAIN:
    case EBUSY:
    case ETXTBSY:
    case EINTR:
    case EMFILE:
    case ENFILE:
    case ENOMEM:
        return true;
    default:
        return false;
    }
}

} // namespace

const QHash<QString, BISFtpConnection::CommandEntry>& BISFtpConnection::commandTable()
{
    static const QHash<QString, CommandEntry> table {
        {QStringLiteral("USER"), {&BISFtpConnection::dispatch_USER, false}},
        {QStringLiteral("PASS"), {&BISFtpConnection::dispatch_PASS, false}},
        {QStringLiteral("ACCT"), {&BISFtpConnection::dispatch_ACCT, true}},
        {QStringLiteral("SMNT"), {&BISFtpConnection::dispatch_SMNT, true}},
        {QStringLiteral("REIN"), {&BISFtpConnection::dispatch_REIN, false}},
        {QStringLiteral("QUIT"), {&BISFtpConnection::dispatch_QUIT, false}},
        {QStringLiteral("BYE"), {&BISFtpConnection::dispatch_QUIT, false}},
        {QStringLiteral("CWD"), {&BISFtpConnection::dispatch_CWD, true}},
        {QStringLiteral("CDUP"), {&BISFtpConnection::dispatch_CDUP, true}},
        {QStringLiteral("PWD"), {&BISFtpConnection::dispatch_PWD, true}},
        {QStringLiteral("PORT"), {&BISFtpConnection::dispatch_PORT, true}},
        {QStringLiteral("PASV"), {&BISFtpConnection::dispatch_PASV, true}},
        {QStringLiteral("EPSV"), {&BISFtpConnection::dispatch_EPSV, true}},
        {QStringLiteral("EPRT"), {&BISFtpConnection::dispatch_EPRT, true}},
        {QStringLiteral("TYPE"), {&BISFtpConnection::dispatch_TYPE, true}},
        {QStringLiteral("STRU"), {&BISFtpConnection::dispatch_STRU, true}},
        {QStringLiteral("MODE"), {&BISFtpConnection::dispatch_MODE, true}},
        {QStringLiteral("OPTS"), {&BISFtpConnection::dispatch_OPTS, true}},
        {QStringLiteral("RETR"), {&BISFtpConnection::dispatch_RETR, true}},
        {QStringLiteral("STOR"), {&BISFtpConnection::dispatch_STOR, true}},
        {QStringLiteral("APPE"), {&BISFtpConnection::dispatch_APPE, true}},
        {QStringLiteral("STOU"), {&BISFtpConnection::dispatchNotImplemented, false}},
        {QStringLiteral("ALLO"), {&BISFtpConnection::dispatch_ALLO, true}},
        {QStringLiteral("REST"), {&BISFtpConnection::dispatch_REST, true}},
        {QStringLiteral("RNFR"), {&BISFtpConnection::dispatch_RNFR, true}},
        {QStringLiteral("RNTO"), {&BISFtpConnection::dispatch_RNTO, true}},
        {QStringLiteral("ABOR"), {&BISFtpConnection::dispatch_ABOR, false}},
        {QStringLiteral("DELE"), {&BISFtpConnection::dispatch_DELE, true}},
        {QStringLiteral("RMD"), {&BISFtpConnection::dispatch_RMD, true}},
        {QStringLiteral("MKD"), {&BISFtpConnection::dispatch_MKD, true}},
        {QStringLiteral("LIST"), {&BISFtpConnection::dispatch_LIST, true}},
        {QStringLiteral("NLST"), {&BISFtpConnection::dispatch_NLST, true}},
        {QStringLiteral("FEAT"), {&BISFtpConnection::dispatch_FEAT, false}},
        {QStringLiteral("SIZE"), {&BISFtpConnection::dispatch_SIZE, true}},
        {QStringLiteral("SITE"), {&BISFtpConnection::dispatch_SITE, true}},
        {QStringLiteral("SYST"), {&BISFtpConnection::dispatch_SYST, false}},
        {QStringLiteral("STAT"), {&BISFtpConnection::dispatchNotImplemented, true}},
        {QStringLiteral("HELP"), {&BISFtpConnection::dispatch_HELP, false}},
        {QStringLiteral("NOOP"), {&BISFtpConnection::dispatch_NOOP, false}},
        {QStringLiteral("MDTM"), {&BISFtpConnection::dispatch_MDTM, true}},
    };
    return table;
}

BISFtpConnectionHost::~BISFtpConnectionHost() = default;

BISFtpConnection::BISFtpConnection(BISFtpConnectionHost* server, std::unique_ptr<AsyncSocket> socket)
    : m_server(server)
    , m_socket(std::move(socket))
{
    m_socket->setDelegate(this);
    m_remoteHost = m_socket->peerAddress().toString();
    m_remotePort = m_socket->peerPort();
    const QString root = server->rootDir();
    m_baseDir = root.isNull() ? QString() : QDir::cleanPath(root);
    m_currentDir = m_baseDir;
    // Clients send ABOR as urgent data; without this its last byte would be
    // taken out of the stream and the command never complete.
    m_socket->keepUrgentDataInline();
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, &BISFtpConnection::idleTimeout);
    connect(&m_dataDeadlineTimer, &QTimer::timeout, this, &BISFtpConnection::checkDataDeadlines);
    qCInfo(lcFtp).noquote() << "FTPCON: connection from" << m_remoteHost << m_remotePort;
    writeReply(ftpReply(FtpReply::ServiceReady));
}

void BISFtpConnection::setDeadlines(const FtpDeadlines& deadlines)
{
    m_deadlines = deadlines;
    if (deadlines.idleMs > 0)
        m_idleTimer.start(deadlines.idleMs);
    else
        m_idleTimer.stop();
    // Checked a few times within the shorter deadline, at most once a second.
    const int shorter = std::min(deadlines.dataConnectMs > 0 ? deadlines.dataConnectMs : INT_MAX,
        deadlines.stallMs > 0 ? deadlines.stallMs : INT_MAX);
    m_dataDeadlineTimer.setInterval(std::clamp(shorter / 4, 10, 1000));
}

void BISFtpConnection::idleTimeout()
{
    if (m_closing)
        return;
    // A transfer that moved since the last look is no idle session; a
    // stalled one is.
    const qint64 moved = m_dataSocket ? m_dataSocket->bytesMoved() : -1;
    const bool transferMoves = m_internalState != kConnectionState_Idle && moved >= 0
        && moved != std::exchange(m_idleProgressMark, moved);
    if (transferMoves || m_phase == TransferPhase::Committing) {
        m_idleTimer.start(m_deadlines.idleMs);
        return;
    }
    qCInfo(lcFtp).noquote() << "FTPCON: closing the idle session of" << m_remoteHost;
    closeForTimeout(FtpReply::IdleTimeout);
}

void BISFtpConnection::closeForTimeout(FtpReply reply)
{
    writeReply(ftpReply(reply));
    endTransfers();
    m_dataDeadlineTimer.stop();
    m_closing = true;
    m_socket->disconnectAfterWriting();
}

void BISFtpConnection::watchDataDeadlines()
{
    m_dataOpened.start();
    m_lastProgress.start();
    m_progressMark = -1;
    if (!m_dataDeadlineTimer.isActive() && (m_deadlines.dataConnectMs > 0 || m_deadlines.stallMs > 0))
        m_dataDeadlineTimer.start();
}

void BISFtpConnection::checkDataDeadlines()
{
    // Only a transfer waits for its client: a data connection opened
    // without one is left to the idle time.
    const bool transferring
        = m_internalState != kConnectionState_Idle && m_phase != TransferPhase::Committing;
    if (m_closing || !transferring) {
        m_dataDeadlineTimer.stop();
        return;
    }
    if (m_dataSocket && !m_dataConnectionDidConnected) {
        if (m_deadlines.dataConnectMs <= 0 || m_dataOpened.elapsed() < m_deadlines.dataConnectMs)
            return;
        qCInfo(lcFtp).noquote() << "FTPCON: the data connection of" << m_remoteHost
                                << "was not opened in time";
        discardDataSocket();
        finishTransfer(true, ftpReply(FtpReply::CannotOpenDataConnection));
        return;
    }
    if (!transferring || m_deadlines.stallMs <= 0)
        return;
    const qint64 moved = m_dataSocket ? m_dataSocket->bytesMoved() : 0;
    if (moved != m_progressMark) {
        m_progressMark = moved;
        m_lastProgress.start();
        return;
    }
    if (m_lastProgress.elapsed() < m_deadlines.stallMs)
        return;
    qCInfo(lcFtp).noquote() << "FTPCON: the transfer of" << m_remoteHost << "made no progress; closing";
    closeForTimeout(FtpReply::DataTimeout);
}

BISFtpConnection::~BISFtpConnection()
{
    endTransfers();
    m_socket->setDelegate(nullptr);
}

void BISFtpConnection::close()
{
    endTransfers();
    m_closing = true;
    m_socket->setDelegate(nullptr);
    m_socket->disconnect();
}

void BISFtpConnection::endTransfers()
{
    const bool receiving = m_fileHandleToWrite >= 0;
    const QString receivedFile = m_fileNameOfFileToWrite;
    discardDataSocket();
    closeFiles(true);
    m_internalState = kConnectionState_Idle;
    m_listingPending = false;
    cancelListing();
    if (receiving) {
        m_server->connectionDidFinishTransfer(m_user, receivedFile, true, true);
        m_server->connectionDidChangeDirectoryStructure(Paths::deletingLastComponent(receivedFile));
    }
}

// ---------------------------------------------------------------- sockets

void BISFtpConnection::socketDidRead(AsyncSocket* socket, const QByteArray& data, long)
{
    if (socket != m_socket.get()) {
        // Bytes on the data connection outside an upload are ignored.
        if (socket == m_dataSocket.get() && m_internalState == kConnectionState_Idle
            && socket->pendingReads() == 0)
            socket->readData(0);
        return;
    }
    m_reader.append(data);
    processLines();
    askForNextRead();
}

void BISFtpConnection::socketDidWrite(AsyncSocket* socket, long tag)
{
    if (socket != m_socket.get())
        return;
    processLines(); // the commands held back while the client read its replies
    askForNextRead();
    if (tag == m_transferReplyTag && m_phase == TransferPhase::Announced) {
        m_phase = TransferPhase::Ready;
        maybeStartTransfer();
    }
}

void BISFtpConnection::socketDidConnect(AsyncSocket* socket)
{
    if (socket != m_dataSocket.get())
        return;
    m_dataConnectionDidConnected = true;
    if (m_internalState != kConnectionState_ReceivingData)
        socket->readData(0);
    maybeStartTransfer();
}

void BISFtpConnection::socketDidAccept(AsyncSocket* listener, std::unique_ptr<AsyncSocket> socket)
{
    if (listener != m_dataSocket.get() || !m_dataSocketIsListener)
        return;
    // Only the client of this session may take its data connection.
    if (socket->peerAddress() != m_socket->peerAddress()) {
        qCWarning(lcFtp).noquote() << "FTPCON: refused a data connection from"
                                   << socket->peerAddress().toString() << "for the session of"
                                   << m_remoteHost;
        return;
    }
    discardDataSocket();
    m_dataSocket = std::move(socket);
    m_dataSocket->setDelegate(this);
    m_dataSocketIsListener = false;
    m_dataConnectionDidConnected = true;
    if (m_internalState != kConnectionState_ReceivingData)
        m_dataSocket->readData(0);
    maybeStartTransfer();
}

void BISFtpConnection::socketDidDisconnect(AsyncSocket* socket, const QString& error)
{
    if (socket == m_socket.get()) {
        if (!error.isEmpty())
            qCInfo(lcFtp).noquote() << "FTPCON: control connection of" << m_remoteHost << "ended:" << error;
        m_closing = true;
        // The host may drop the session now: nothing is told of it afterwards.
        endTransfers();
        m_server->connectionDidClose(this);
        return;
    }
    if (socket == m_dataSocket.get())
        dataConnectionEnded(error);
}

// ------------------------------------------------------- command reading

bool BISFtpConnection::repliesBacklogged() const
{
    return m_socket->bytesToWrite() > kMaxQueuedReplyBytes;
}

void BISFtpConnection::askForNextRead()
{
    if (m_closing || !m_socket || !m_socket->isOpen())
        return;
    if (repliesBacklogged())
        return; // the client reads its replies first; the commands read wait too
    if (holdsCommands() && m_heldLines.size() >= kMaxHeldCommands)
        return;
    if (m_socket->pendingReads() < AsyncSocket::kMaxPendingReads)
        m_socket->readData(0);
}

bool BISFtpConnection::holdsCommands() const
{
    return m_internalState == kConnectionState_ReceivingData;
}

void BISFtpConnection::processLines()
{
    // One read can hold thousands of commands; the backlog is checked before
    // each. Commands wait while a confirmed upload takes its name: their
    // replies come after its 226.
    while (!m_closing && m_phase != TransferPhase::Committing && !repliesBacklogged()) {
        if (!holdsCommands() && !m_heldLines.empty()) {
            const FtpCommandReader::Line line = m_heldLines.front();
            m_heldLines.pop_front();
            processCommand(line);
            continue;
        }
        if (holdsCommands() && m_heldLines.size() >= kMaxHeldCommands)
            return; // read on once the upload has ended
        const std::optional<FtpCommandReader::Line> line = m_reader.takeLine();
        if (!line)
            return;
        // During an upload only ABOR and STAT are answered at once (RFC 959);
        // any other command, a keep-alive NOOP or QUIT among them, waits for
        // the upload's end and is answered after its reply.
        if (holdsCommands()) {
            const auto command = line->tooLong ? std::nullopt : FtpCommandReader::parse(line->bytes);
            if (command && command->verb == QLatin1String("STAT")) {
                writeReply(transferStatus());
                continue;
            }
            if (!command || command->verb != QLatin1String("ABOR")) {
                m_heldLines.push_back(*line);
                continue;
            }
        }
        processCommand(*line);
    }
}

void BISFtpConnection::processHeldCommandsLater()
{
    if (m_heldLines.empty())
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            processLines();
            askForNextRead();
        },
        Qt::QueuedConnection);
}

QByteArray BISFtpConnection::transferStatus() const
{
    struct stat st = {};
    const qint64 received
        = m_fileHandleToWrite >= 0 && SystemFiles::descriptorStatus(m_fileHandleToWrite, &st) ? st.st_size
                                                                                              : 0;
    return ftpReply(FtpReply::TransferStatus, {QString::number(received)});
}

void BISFtpConnection::writeReply(const QByteArray& reply)
{
    m_socket->writeData(reply, m_nextReplyTag++);
}

void BISFtpConnection::processCommand(const FtpCommandReader::Line& line)
{
    if (m_deadlines.idleMs > 0)
        m_idleTimer.start(m_deadlines.idleMs);
    // An upload is complete only when its data ended and the client did not
    // abort it before the 226 (the only command that reaches here during an
    // upload is ABOR). It ends with 426 and the old file stays; ABOR is then
    // answered in turn.
    m_transferAbortedByCommand = false;
    if (m_internalState == kConnectionState_ReceivingData) {
        qCInfo(lcFtp).noquote() << "FTPCON: the upload of" << m_fileNameOfFileToWrite
                                << "was aborted before it was confirmed; it is dropped";
        m_transferAbortedByCommand = true;
        discardDataSocket();
        finishTransfer(true);
    }
    if (m_internalState == kConnectionState_Idle)
        m_dataQueuedForDataConnection.clear();
    const std::optional<FtpCommandReader::Command> command
        = line.tooLong ? std::nullopt : FtpCommandReader::parse(line.bytes);
    if (!command) {
        qCInfo(lcFtp).noquote() << "FTPCON:" << (line.tooLong ? "command line too long" : "command not UTF-8")
                                << "from" << m_remoteHost;
        writeReply(ftpReply(FtpReply::SyntaxError));
        return;
    }
    m_command = command->verb;
    m_commandArgs = command->args;
    m_commandArgsAsSingleString = command->argsAsSingleString;
    // Passwords never reach the log.
    qCDebug(lcFtp).noquote() << "FTPCON: command" << m_command
                             << (m_command == QLatin1String("PASS") ? QStringLiteral("(hidden)")
                                                                    : m_commandArgsAsSingleString);

    const bool wasLoggedIn = isLoggedIn();
    const int stateBefore = m_internalState;
    QByteArray reply;
    if (m_command.size() < 3 || m_command.size() > 4) {
        reply = ftpReply(FtpReply::BadSequence);
    } else {
        const auto entry = commandTable().constFind(m_command);
        if (entry == commandTable().constEnd())
            reply = ftpReply(FtpReply::NotImplemented);
        else if (entry->needsLogin && !isLoggedIn())
            reply = ftpReply(FtpReply::NotLoggedIn);
        else
            reply = (this->*(entry->handler))();
    }
    if (!wasLoggedIn && isLoggedIn())
        m_server->connectionDidLogin(this, m_user);

    const bool beganTransfer
        = stateBefore == kConnectionState_Idle && m_internalState != kConnectionState_Idle;
    if (beganTransfer && !m_dataSocket) {
        bool opened = false;
        if (m_transferMode == kTransferPort || m_transferMode == kTransferExtendedPort)
            opened = openDataConnectionForPortMode();
        else if (m_transferMode == kTransferPassive || m_transferMode == kTransferExtendedPassive)
            opened = openDataConnectionForPassiveMode();
        if (!opened) {
            const bool upload = m_fileHandleToWrite >= 0;
            const QString file = upload ? m_fileNameOfFileToWrite : m_fileNameOfFileForRead;
            const bool hadFile = upload || m_fileHandleForRead >= 0;
            closeFiles(true);
            setInternalState(kConnectionState_Idle);
            if (hadFile)
                m_server->connectionDidFinishTransfer(m_user, file, upload, true);
            m_disconnectDataSocketAfterCommandDataWritten = false;
            m_dataQueuedForDataConnection.clear();
            reply = ftpReply(FtpReply::CannotOpenDataConnection);
        }
    }
    const long tag = m_nextReplyTag;
    writeReply(reply);
    if (beganTransfer && m_internalState != kConnectionState_Idle) {
        watchDataDeadlines();
        m_transferReplyTag = tag;
        m_phase = TransferPhase::Announced;
    }
    if (m_closeAfterResponseWritten) {
        m_closeAfterResponseWritten = false;
        if (m_internalState != kConnectionState_Idle) {
            m_closeAfterDataTransferCompleted = true;
        } else {
            m_closing = true;
            m_socket->disconnectAfterWriting();
        }
    }
}

// -------------------------------------------------------- data connection

bool BISFtpConnection::openDataConnectionForPassiveMode()
{
    auto listener = std::make_unique<AsyncSocket>(static_cast<AsyncSocketDelegate*>(this));
    const QHostAddress local = m_socket->localAddress();
    platform::Error error;
    // The system picks a free port; the listener takes only this client.
    if (!listener->listen(local, 0, &error)) {
        qCWarning(lcFtp).noquote() << "FTPCON: openDataConnectionForPassiveMode failed:" << error.description;
        return false;
    }
    m_dataAddress = local.toString();
    m_dataPort = listener->localPort();
    m_dataSocket = std::move(listener);
    m_dataSocketIsListener = true;
    m_dataConnectionDidConnected = false;
    return true;
}

bool BISFtpConnection::openDataConnectionForPortMode()
{
    if (m_dataHostAddress.isNull())
        return false;
    auto socket = std::make_unique<AsyncSocket>(static_cast<AsyncSocketDelegate*>(this));
    platform::Error error;
    if (!socket->connectToHost(m_dataHostAddress, m_dataPort, m_socket->localAddress(), &error)) {
        qCWarning(lcFtp).noquote() << "FTPCON: openDataConnectionForPortMode failed:" << error.description;
        return false;
    }
    m_dataSocket = std::move(socket);
    m_dataSocketIsListener = false;
    m_dataConnectionDidConnected = false;
    return true;
}

void BISFtpConnection::discardDataSocket()
{
    if (!m_dataSocket)
        return;
    // The socket may be the one whose event is being handled: it goes later.
    AsyncSocket* socket = m_dataSocket.release();
    socket->setDelegate(nullptr);
    socket->disconnect();
    socket->deleteLater();
    m_dataSocketIsListener = false;
    m_dataConnectionDidConnected = false;
}

void BISFtpConnection::abortDataConnection()
{
    if (!m_dataSocket)
        return;
    m_dataConnectionAborted = true;
    dataConnectionEnded(QStringLiteral("replaced by a new data connection"));
}

void BISFtpConnection::maybeStartTransfer()
{
    if (m_phase != TransferPhase::Ready || !m_dataSocket || !m_dataConnectionDidConnected
        || m_internalState == kConnectionState_Idle)
        return;
    // A listing starts with its first piece: until then it may yet be empty.
    if (m_listingPending && m_dataQueuedForDataConnection.isEmpty())
        return;
    m_phase = TransferPhase::Moving;
    if (m_internalState == kConnectionState_ReceivingData) {
        m_dataSocket->receiveToFile(m_fileHandleToWrite);
        return;
    }
    if (m_disconnectDataSocketAfterCommandDataWritten) {
        m_dataSocket->disconnectAfterWriting();
    } else if (m_fileHandleForRead >= 0) {
        m_dataSocket->sendFile(m_fileHandleForRead, m_readOffset);
    } else {
        m_dataSocket->writeData(m_dataQueuedForDataConnection, 0);
        if (!m_listingPending)
            m_dataSocket->disconnectAfterWriting(); // else after its last piece
    }
    m_dataQueuedForDataConnection.clear();
}

void BISFtpConnection::dataConnectionEnded(const QString& error)
{
    const qint64 fileBytes = m_dataSocket ? m_dataSocket->fileBytesTransferred() : 0;
    const int fileError = m_dataSocket ? m_dataSocket->fileErrorCode() : 0;
    const bool started = m_phase == TransferPhase::Moving;
    discardDataSocket();
    if (m_internalState == kConnectionState_Idle) {
        // Outside a transfer an ending data connection is not answered: an
        // unasked reply would shift every later one.
        closeIfQuitDuringTransfer();
    } else {
        if (!error.isEmpty())
            qCInfo(lcFtp).noquote() << "FTPCON: data connection of" << m_remoteHost << "ended:" << error;
        const bool failed = !error.isEmpty() || m_dataConnectionAborted || !started;
        // Counted in the session's traffic once the transfer is known to
        // have delivered: what arrived of a given-up upload is not.
        m_transferBytes = quint64(fileBytes);
        if (!failed && m_internalState == kConnectionState_ReceivingData) {
            // A killed client's connections close in an orderly way, the
            // data connection first and the control connection a few
            // milliseconds later: the upload is complete only if the client
            // is still there to be told so a moment after its data ended.
            const quint64 number = ++m_settleNumber;
            QTimer::singleShot(kClientGoneWithinMs, this, [this, number] {
                if (number == m_settleNumber)
                    settleUpload();
            });
        } else {
            finishTransfer(failed, writeErrorReply(fileError));
        }
    }
    m_disconnectDataSocketAfterCommandDataWritten = false;
    m_dataConnectionDidConnected = false;
    m_dataConnectionAborted = false;
}

void BISFtpConnection::settleUpload()
{
    if (m_closing || m_internalState != kConnectionState_ReceivingData || m_fileHandleToWrite < 0)
        return; // the session ended meanwhile, and the upload with it
    const bool clientGone = m_socket->peerHasClosed();
    if (clientGone)
        qCInfo(lcFtp).noquote() << "FTPCON: the client of" << m_fileNameOfFileToWrite
                                << "left before its upload was confirmed";
    finishTransfer(clientGone);
}

QByteArray BISFtpConnection::writeErrorReply(int error) const
{
    // The old file stays either way; what the client is told says whether
    // trying again can help.
    switch (error) {
    case 0:
        return {};
    case ENOSPC:
        return ftpReply(FtpReply::InsufficientStorage);
    case EDQUOT:
    case EFBIG:
        return ftpReply(FtpReply::StorageExceeded);
    default:
        return ftpReply(FtpReply::LocalError);
    }
}

void BISFtpConnection::finishTransfer(bool failed, const QByteArray& failureReply)
{
    ++m_settleNumber; // a settling still to come is for this transfer
    m_phase = TransferPhase::None;
    m_transferReplyTag = 0;
    m_dataQueuedForDataConnection.clear();
    if (m_internalState == kConnectionState_ReceivingData) {
        if (failed || m_temporaryFileToWrite.isEmpty())
            finishUpload(!failed, failureReply);
        else
            commitUpload();
        return;
    }
    const QString path = m_fileNameOfFileForRead;
    const bool hadFile = m_fileHandleForRead >= 0;
    setInternalState(kConnectionState_Idle);
    closeFiles(failed);
    if (hadFile && !failed)
        ++m_filesTransferred;
    if (!failed)
        m_bytesTransferred += m_transferBytes;
    m_transferBytes = 0;
    writeReply(!failed               ? ftpReply(FtpReply::TransferComplete)
            : failureReply.isEmpty() ? ftpReply(FtpReply::TransferAborted)
                                     : failureReply);
    if (hadFile)
        m_server->connectionDidFinishTransfer(m_user, path, false, failed);
    closeIfQuitDuringTransfer();
}

void BISFtpConnection::commitUpload()
{
    // The new file takes its name only when complete, never over a folder.
    // It swaps names with the old file, whose pages are then freed here,
    // off the main thread; the session stays in its receiving state
    // (refusing new transfers) until the new file has its name.
    const QString temporary = m_temporaryFileToWrite;
    const QString target = m_fileNameOfFileToWrite;
    m_phase = TransferPhase::Committing;
    platform::runThenOnMain(
        fileQueue(), this, [temporary, target] { return putInPlace(temporary, target); },
        [this](bool ok) {
            m_phase = TransferPhase::None;
            if (m_internalState == kConnectionState_ReceivingData) {
                if (ok)
                    m_temporaryFileToWrite.clear();
                finishUpload(ok);
            }
            // The commands that came meanwhile.
            processLines();
            askForNextRead();
        });
}

void BISFtpConnection::finishUpload(bool ok, const QByteArray& failureReply)
{
    const QString path = m_fileNameOfFileToWrite;
    const bool created = m_createdFileToWrite;
    setInternalState(kConnectionState_Idle);
    closeFiles(!ok);
    if (ok) {
        ++m_filesTransferred;
        m_bytesTransferred += m_transferBytes;
        // The document changed: what was made from its old contents
        // (thumbnail, formatting, plain text) no longer belongs to it.
        if (!created)
            m_server->connectionDidReplaceFile(path);
    }
    m_transferBytes = 0;
    writeReply(ok                    ? ftpReply(FtpReply::TransferComplete)
            : failureReply.isEmpty() ? ftpReply(FtpReply::TransferAborted)
                                     : failureReply);
    m_server->connectionDidFinishTransfer(m_user, path, true, !ok);
    if (ok || created)
        m_server->connectionDidChangeDirectoryStructure(Paths::deletingLastComponent(path));
    closeIfQuitDuringTransfer();
    processHeldCommandsLater();
}

void BISFtpConnection::closeIfQuitDuringTransfer()
{
    if (m_closeAfterDataTransferCompleted) {
        m_closeAfterDataTransferCompleted = false;
        m_closing = true;
        m_socket->disconnectAfterWriting();
    }
}

void BISFtpConnection::closeFiles(bool failed)
{
    if (m_fileHandleForRead >= 0)
        SystemFiles::close(m_fileHandleForRead);
    m_fileHandleForRead = -1;
    m_fileNameOfFileForRead.clear();
    m_readOffset = 0;
    if (m_fileHandleToWrite >= 0) {
        // A failed command removes only a file it created.
        if (!m_temporaryFileToWrite.isEmpty())
            SystemFiles::removeFile(m_temporaryFileToWrite);
        else if (failed && m_createdFileToWrite)
            SystemFiles::removeFile(m_fileNameOfFileToWrite);
        closeLater(m_fileHandleToWrite);
    }
    m_fileHandleToWrite = -1;
    m_fileNameOfFileToWrite.clear();
    m_temporaryFileToWrite.clear();
    m_createdFileToWrite = false;
}

void BISFtpConnection::cancelListing()
{
    if (m_listingCancelled)
        m_listingCancelled->store(true, std::memory_order_relaxed);
    m_listingCancelled.reset();
}

void BISFtpConnection::setInternalState(int state)
{
    if (state == m_internalState)
        return;
    m_internalState = state;
    qCDebug(lcFtp) << "FTPCON: internal state set to :" << state;
    if (state == kConnectionState_Idle) {
        m_listingPending = false; // a listing still being read stops at its next turn
        cancelListing();
    }
    if (state == kConnectionState_ReceivingData && m_fileHandleToWrite >= 0)
        m_server->connectionDidStartTransfer(m_user, m_fileNameOfFileToWrite, true);
    else if (state == kConnectionState_SendingData && m_fileHandleForRead >= 0)
        m_server->connectionDidStartTransfer(m_user, m_fileNameOfFileForRead, false);
}

// ------------------------------------------------------------------ paths

QString BISFtpConnection::fileNameFromArgs() const
{
    return m_commandArgsAsSingleString;
}

QString BISFtpConnection::fullFileNameFromArgs() const
{
    return fullPath(fileNameFromArgs());
}

QString BISFtpConnection::fullPath(const QString& argument) const
{
    // ".." is resolved by text here; confinedPath sees the result.
    return ftpArgumentPath(m_baseDir, m_currentDir, argument);
}

std::optional<QString> BISFtpConnection::confinedPath(const QString& path, bool itemItself) const
{
    const std::optional<QString> confined
        = m_allowOutBrowsing ? std::optional<QString>(path) : ftpConfinedPath(m_baseDir, path, itemItself);
    // The application's own companions of documents and the temporaries of
    // uploads (its own sessions' and others') are left out of listings and
    // reached by no command either.
    if (confined && QDir::cleanPath(path) != m_baseDir && ftpIsPrivateName(Paths::lastComponent(*confined)))
        return std::nullopt;
    return confined;
}

QString BISFtpConnection::getRelativeCurrentDir() const
{
    const QString relative = m_currentDir.mid(m_baseDir.size());
    return relative.isEmpty() ? QStringLiteral("/") : relative;
}

QString BISFtpConnection::convertDirToRelative(const QString& path) const
{
    QString relative = path.startsWith(m_baseDir) ? path.mid(m_baseDir.size()) : path;
    if (!relative.startsWith(QLatin1Char('/')))
        relative.prepend(QLatin1Char('/'));
    return relative;
}

void BISFtpConnection::resetUserFtpToDefaults()
{
    m_allowOutBrowsing = false;
    m_preAllowOutBrowsing = false;
    m_currentDir = m_baseDir;
    m_restartOffset = -1;
    m_userOk = false;
    m_passOk = false;
    m_anonymousLogin = false;
    m_utf8EncodingForNLST = false;
    m_utf8EncodingForPaths = false;
    m_fileStructure = 0;
    m_transmissionMode = 0;
    m_typeMode = 0;
    m_transferMode = kTransferPassive;
}

void BISFtpConnection::notifyAboutDirStructureChanges(const QString& path)
{
    m_server->connectionDidChangeDirectoryStructure(path);
}

// ---------------------------------------------------------------- replies

QByteArray BISFtpConnection::dataReply(const char* modeWord) const
{
    return m_dataSocket ? ftpReply(FtpReply::DataConnectionOpen)
                        : ftpReply(FtpReply::OpeningDataConnection, {QLatin1String(modeWord)});
}

// --------------------------------------------------------------- commands

QByteArray BISFtpConnection::dispatch_USER()
{
    if (m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    m_userOk = m_passOk = m_anonymousLogin = m_preAllowOutBrowsing = false;
    m_user = m_commandArgsAsSingleString;
    QString password;
    QString root;
    bool allowOutBrowsing = false;
    if (m_server->checkUserName(m_user, &password, &root, &allowOutBrowsing)) {
        m_password = password;
        m_preAllowOutBrowsing = allowOutBrowsing;
    } else {
        if (m_server->rootDir().isNull())
            return ftpReply(FtpReply::NotLoggedIn);
        root = m_server->rootDir();
        m_password.clear();
        m_anonymousLogin = true;
    }
    m_baseDir = QDir::cleanPath(root);
    m_currentDir = m_baseDir;
    m_userOk = true;
    if (m_anonymousLogin) {
        m_user = QStringLiteral("anonymous");
        m_passOk = true;
        m_allowOutBrowsing = m_preAllowOutBrowsing;
        m_preAllowOutBrowsing = false;
        return ftpReply(FtpReply::LoggedIn);
    }
    return ftpReply(FtpReply::NeedPassword);
}

QByteArray BISFtpConnection::dispatch_PASS()
{
    if (m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    if (!m_userOk)
        return ftpReply(FtpReply::NeedAccount);
    m_passOk = false;
    if (!m_anonymousLogin && m_commandArgsAsSingleString != m_password)
        return ftpReply(FtpReply::NotLoggedIn);
    if (m_anonymousLogin)
        m_password = m_commandArgsAsSingleString;
    m_passOk = true;
    m_allowOutBrowsing = m_preAllowOutBrowsing;
    m_preAllowOutBrowsing = false;
    return ftpReply(FtpReply::LoggedIn);
}

QByteArray BISFtpConnection::dispatch_ACCT()
{
    return m_commandArgs.isEmpty() ? ftpReply(FtpReply::InvalidArguments)
                                   : ftpReply(FtpReply::NotImplemented);
}

QByteArray BISFtpConnection::dispatch_SMNT()
{
    return dispatch_ACCT();
}

QByteArray BISFtpConnection::dispatch_REIN()
{
    if (!m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    resetUserFtpToDefaults();
    return ftpReply(FtpReply::ServiceReadyForNewUser);
}

QByteArray BISFtpConnection::dispatch_QUIT()
{
    if (!m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    m_closeAfterResponseWritten = true;
    return ftpReply(
        FtpReply::Goodbye, {QString::number(m_bytesTransferred), QString::number(m_filesTransferred)});
}

QByteArray BISFtpConnection::dispatch_CWD()
{
    if (m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    if (m_commandArgsAsSingleString == QLatin1String("..")) {
        m_commandArgs.clear();
        return dispatch_CDUP();
    }
    const auto path = confinedPath(fullFileNameFromArgs());
    if (!path)
        return ftpReply(FtpReply::FileUnavailable);
    if (!SystemFiles::isFolder(*path))
        return ftpReply(FtpReply::InvalidArguments);
    m_currentDir = *path;
    return ftpReply(FtpReply::DirectoryChanged);
}

QByteArray BISFtpConnection::dispatch_CDUP()
{
    if (!m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    const QString relative = getRelativeCurrentDir();
    if (relative == QLatin1String("/") || !relative.contains(QLatin1Char('/')))
        return ftpReply(FtpReply::FileUnavailable);
    const auto parent = confinedPath(m_baseDir + relative.left(relative.lastIndexOf(QLatin1Char('/'))));
    if (!parent)
        return ftpReply(FtpReply::FileUnavailable);
    if (!SystemFiles::isFolder(*parent))
        return ftpReply(FtpReply::InvalidArguments);
    m_currentDir = *parent;
    return ftpReply(FtpReply::Ok);
}

QByteArray BISFtpConnection::dispatch_PWD()
{
    if (!m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    return ftpReply(FtpReply::PathCreated, {ftpQuotedPath(getRelativeCurrentDir())});
}

QByteArray BISFtpConnection::activeMode(const FtpCommandReader::DataAddress& address, int mode)
{
    // Only the client itself, and no privileged port: no bounce through us.
    if (AsyncSocket::normalized(address.address) != m_socket->peerAddress() || address.port < 1024)
        return ftpReply(FtpReply::SyntaxError);
    abortDataConnection();
    m_transferMode = mode;
    m_dataHostAddress = AsyncSocket::normalized(address.address);
    m_dataAddress = m_dataHostAddress.toString();
    m_dataPort = address.port;
    return openDataConnectionForPortMode() ? ftpReply(FtpReply::Ok)
                                           : ftpReply(FtpReply::CannotOpenDataConnection);
}

QByteArray BISFtpConnection::dispatch_PORT()
{
    if (m_commandArgs.size() != 1)
        return ftpReply(FtpReply::InvalidArguments);
    const auto address = FtpCommandReader::parsePort(m_commandArgs.first());
    if (!address)
        return ftpReply(FtpReply::SyntaxError);
    return activeMode(*address, kTransferPort);
}

QByteArray BISFtpConnection::dispatch_EPRT()
{
    if (m_commandArgs.size() != 1)
        return ftpReply(FtpReply::InvalidArguments);
    FtpCommandReader::DataAddress address;
    switch (FtpCommandReader::parseExtendedPort(m_commandArgs.first(), &address)) {
    case FtpCommandReader::AddressResult::SyntaxError:
        return ftpReply(FtpReply::SyntaxError);
    case FtpCommandReader::AddressResult::UnsupportedFamily:
        return ftpReply(FtpReply::ProtocolNotSupported, {QStringLiteral("1,2")});
    case FtpCommandReader::AddressResult::Ok:
        break;
    }
    qCDebug(lcFtp).noquote() << "FTPCON: address =" << address.address.toString() << "port =" << address.port;
    return activeMode(address, kTransferExtendedPort);
}

QByteArray BISFtpConnection::dispatch_PASV()
{
    if (!m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    abortDataConnection();
    m_transferMode = kTransferPassive;
    // 227 can only carry an IPv4 address; EPSV serves IPv6 clients.
    if (m_socket->localAddress().protocol() != QAbstractSocket::IPv4Protocol
        || !openDataConnectionForPassiveMode())
        return ftpReply(FtpReply::CannotOpenDataConnection);
    // The address's four numbers and the port's two bytes, all by commas.
    return ftpReply(FtpReply::PassiveMode,
        {QString(m_dataAddress).replace(QLatin1Char('.'), QLatin1Char(',')), QString::number(m_dataPort >> 8),
            QString::number(m_dataPort & 0xff)});
}

QByteArray BISFtpConnection::dispatch_EPSV()
{
    if (!m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    abortDataConnection();
    m_transferMode = kTransferExtendedPassive;
    if (!openDataConnectionForPassiveMode())
        return ftpReply(FtpReply::CannotOpenDataConnection);
    return ftpReply(FtpReply::ExtendedPassiveMode, {QString::number(m_dataPort)});
}

QByteArray BISFtpConnection::dispatch_TYPE()
{
    if (m_commandArgs.size() != 1)
        return ftpReply(FtpReply::InvalidArguments);
    const QString& type = m_commandArgs.first();
    if (type == QLatin1String("A")) {
        m_typeMode = 0;
        return ftpReply(FtpReply::Ok);
    }
    if (type == QLatin1String("I")) {
        m_typeMode = 2;
        return ftpReply(FtpReply::Ok);
    }
    if (type == QLatin1String("E") || type == QLatin1String("L"))
        return ftpReply(FtpReply::NotImplementedForParameter);
    return ftpReply(FtpReply::InvalidArguments);
}

QByteArray BISFtpConnection::dispatch_STRU()
{
    if (m_commandArgs.size() != 1)
        return ftpReply(FtpReply::InvalidArguments);
    const QString& structure = m_commandArgs.first();
    if (structure == QLatin1String("F")) {
        m_fileStructure = 0;
        return ftpReply(FtpReply::Ok);
    }
    if (structure == QLatin1String("R") || structure == QLatin1String("P"))
        return ftpReply(FtpReply::NotImplementedForParameter);
    return ftpReply(FtpReply::InvalidArguments);
}

QByteArray BISFtpConnection::dispatch_MODE()
{
    if (m_commandArgs.size() != 1)
        return ftpReply(FtpReply::InvalidArguments);
    const QString& mode = m_commandArgs.first();
    if (mode == QLatin1String("S")) {
        m_transmissionMode = 0;
        return ftpReply(FtpReply::Ok);
    }
    if (mode == QLatin1String("B") || mode == QLatin1String("C"))
        return ftpReply(FtpReply::NotImplementedForParameter);
    return ftpReply(FtpReply::InvalidArguments);
}

QByteArray BISFtpConnection::dispatch_OPTS()
{
    if (m_commandArgs.isEmpty() || m_commandArgs.size() > 2)
        return ftpReply(FtpReply::InvalidArguments);
    static const QStringList kUtf8Words {
        QStringLiteral("UTF-8"), QStringLiteral("utf-8"), QStringLiteral("UTF8"), QStringLiteral("utf8")};
    if (!kUtf8Words.contains(m_commandArgs.first()))
        return ftpReply(FtpReply::SyntaxError);
    if (m_commandArgs.size() == 1) {
        m_utf8EncodingForPaths = true;
        return ftpReply(FtpReply::Ok);
    }
    const QString& word = m_commandArgs.at(1);
    if (word == QLatin1String("NLST") || word == QLatin1String("ON") || word == QLatin1String("on")) {
        m_utf8EncodingForPaths = m_utf8EncodingForNLST = true;
        return ftpReply(FtpReply::Ok);
    }
    if (word == QLatin1String("OFF") || word == QLatin1String("off")) {
        // Replies and listings stay UTF-8: every ASCII client reads them.
        m_utf8EncodingForPaths = m_utf8EncodingForNLST = false;
        return ftpReply(FtpReply::Ok);
    }
    return ftpReply(FtpReply::SyntaxError);
}

QByteArray BISFtpConnection::dispatch_RETR()
{
    if (m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    if (m_internalState != kConnectionState_Idle)
        return ftpReply(FtpReply::LocalError);
    const auto path = confinedPath(fullFileNameFromArgs());
    if (!path)
        return ftpReply(FtpReply::FileUnavailable);
    // Only a regular file is sent. Opening a named pipe or a device could wait
    // forever (on this thread), so the kind is checked before the open, which
    // never waits either, and again on what was opened.
    struct stat st = {};
    if (!SystemFiles::status(*path, &st))
        return transientFileError(errno) ? ftpReply(FtpReply::FileBusy) : ftpReply(FtpReply::FileUnavailable);
    if (!S_ISREG(st.st_mode))
        return ftpReply(FtpReply::FileUnavailable);
    const int fd = SystemFiles::open(*path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return transientFileError(errno) ? ftpReply(FtpReply::FileBusy) : ftpReply(FtpReply::FileUnavailable);
    if (!SystemFiles::descriptorStatus(fd, &st) || !S_ISREG(st.st_mode)) {
        SystemFiles::close(fd);
        return ftpReply(FtpReply::FileUnavailable);
    }
    const qint64 offset = std::exchange(m_restartOffset, -1);
    if (offset > st.st_size) {
        SystemFiles::close(fd);
        return ftpReply(FtpReply::InvalidRestartOffset);
    }
    m_fileHandleForRead = fd;
    m_fileNameOfFileForRead = *path;
    m_readOffset = offset > 0 ? offset : 0;
    const QByteArray reply = dataReply("BINARY");
    setInternalState(kConnectionState_SendingData);
    if (st.st_size <= m_readOffset)
        m_disconnectDataSocketAfterCommandDataWritten = true;
    return reply;
}

QByteArray BISFtpConnection::dispatch_STOR()
{
    return receiveFile(false);
}

QByteArray BISFtpConnection::dispatch_APPE()
{
    return receiveFile(true);
}

QByteArray BISFtpConnection::receiveFile(bool append)
{
    if (m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    if (m_internalState != kConnectionState_Idle)
        return ftpReply(FtpReply::LocalError);
    // A name with a control character would forge lines of a listing.
    if (ftpHasControlCharacter(fileNameFromArgs()))
        return ftpReply(FtpReply::NameNotAllowed);
    const QString named = fullFileNameFromArgs();
    const auto path = confinedPath(named);
    if (!path || QDir::cleanPath(named) == m_baseDir
        || Paths::canonicalPath(*path) == Paths::canonicalPath(m_baseDir))
        return ftpReply(FtpReply::FileUnavailable);
    struct stat st = {};
    const bool exists = SystemFiles::linkStatus(*path, &st);
    if (exists && !S_ISREG(st.st_mode))
        return ftpReply(FtpReply::FileUnavailable);
    // A restart goes on from what the file holds, never past its end: a hole
    // there would make a file as large as the client says.
    if (m_restartOffset > (exists ? st.st_size : 0)) {
        m_restartOffset = -1;
        return ftpReply(FtpReply::InvalidRestartOffset);
    }
    const QString folder = Paths::deletingLastComponent(*path);
    if (append && !SystemFiles::isFolder(m_currentDir))
        FileManager::createDirectory(m_currentDir, true);
    if (!SystemFiles::isFolder(folder)) {
        if (append || !FileManager::createDirectory(folder, true))
            return ftpReply(FtpReply::LocalError);
        notifyAboutDirStructureChanges(Paths::deletingLastComponent(folder));
    }

    const qint64 offset = m_restartOffset;
    m_restartOffset = -1;
    int fd = -1;
    if (!append && offset < 0) {
        // The whole file anew: written beside the target, renamed over it
        // when complete, so a broken upload leaves the old file as it was.
        fd = platform::ReplacingFile::createTemporaryBeside(
            *path, QStringLiteral("part"), &m_temporaryFileToWrite);
        if (fd < 0)
            return ftpReply(FtpReply::LocalError);
        if (exists)
            SystemFiles::setMode(fd, st.st_mode & 07777);
    } else {
        fd = SystemFiles::open(*path, O_WRONLY | O_CREAT | O_NOFOLLOW);
        if (fd < 0)
            return transientFileError(errno) ? ftpReply(FtpReply::FileBusy)
                                             : ftpReply(FtpReply::FileUnavailable);
        const bool positioned
            = offset >= 0 ? SystemFiles::truncateAt(fd, offset) : SystemFiles::seekToEnd(fd);
        if (!positioned) {
            SystemFiles::close(fd);
            if (!exists)
                SystemFiles::removeFile(*path);
            return ftpReply(FtpReply::FileBusy);
        }
        if (!exists)
            notifyAboutDirStructureChanges(folder);
    }
    m_fileHandleToWrite = fd;
    m_fileNameOfFileToWrite = *path;
    m_createdFileToWrite = !exists;
    const QByteArray reply = dataReply("BINARY");
    // The upload's bytes are the file's: none may be read and dropped before
    // the transfer takes the connection.
    if (m_dataSocket)
        m_dataSocket->cancelReads();
    setInternalState(kConnectionState_ReceivingData);
    return reply;
}

QByteArray BISFtpConnection::dispatch_ABOR()
{
    if (!m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    // RFC 959: a transfer it stops ends with 426, then ABOR itself is answered.
    const bool transferring = m_transferAbortedByCommand || m_internalState != kConnectionState_Idle;
    if (m_dataSocket)
        abortDataConnection();
    if (m_internalState != kConnectionState_Idle)
        finishTransfer(true);
    if (!transferring)
        return ftpReply(FtpReply::NoTransferToAbort);
    return ftpReply(FtpReply::AbortSuccessful);
}

QByteArray BISFtpConnection::dispatch_ALLO()
{
    return ftpReply(FtpReply::NoStorageNeeded);
}

QByteArray BISFtpConnection::dispatch_REST()
{
    if (m_commandArgs.size() != 1)
        return ftpReply(FtpReply::InvalidArguments);
    const auto offset = FtpCommandReader::parseRestartOffset(m_commandArgs.first());
    if (!offset)
        return ftpReply(FtpReply::InvalidArguments);
    m_restartOffset = *offset;
    return ftpReply(FtpReply::PendingFurtherInformation);
}

QByteArray BISFtpConnection::dispatch_RNFR()
{
    if (m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    m_renameFrom.clear();
    const QString named = fullFileNameFromArgs();
    const auto item = confinedPath(named, true);
    struct stat st = {};
    if (!item || named == m_baseDir || !SystemFiles::linkStatus(*item, &st))
        return ftpReply(FtpReply::FileUnavailable);
    m_renameFrom = *item;
    return ftpReply(FtpReply::PendingFurtherInformation);
}

QByteArray BISFtpConnection::dispatch_RNTO()
{
    if (m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    if (m_renameFrom.isEmpty())
        return ftpReply(FtpReply::BadSequence);
    if (ftpHasControlCharacter(fileNameFromArgs()))
        return ftpReply(FtpReply::NameNotAllowed); // the pending rename stays
    const QString named = fullFileNameFromArgs();
    const auto item = confinedPath(named, true);
    if (!item || named == m_baseDir)
        return ftpReply(FtpReply::FileUnavailable); // the pending rename stays
    const QString from = std::exchange(m_renameFrom, QString());
    // Never replaces: a taken name fails and both items stay.
    if (!FileManager::moveItem(from, *item))
        return ftpReply(FtpReply::SyntaxError);
    m_server->connectionDidMoveItem(from, *item);
    notifyAboutDirStructureChanges(Paths::deletingLastComponent(from));
    notifyAboutDirStructureChanges(Paths::deletingLastComponent(*item));
    return ftpReply(FtpReply::FileActionOk);
}

QByteArray BISFtpConnection::dispatch_DELE()
{
    if (m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    const auto item = confinedPath(fullFileNameFromArgs(), true);
    struct stat st = {};
    if (!item || !SystemFiles::linkStatus(*item, &st) || S_ISDIR(st.st_mode))
        return ftpReply(FtpReply::FileUnavailable);
    // A symlink is unlinked; what it points to is never touched.
    const int held = holdForRemoval(*item);
    const bool removed = SystemFiles::removeFile(*item);
    closeLater(held);
    if (!removed)
        return ftpReply(FtpReply::FileUnavailable);
    m_server->connectionDidRemoveFile(*item);
    notifyAboutDirStructureChanges(Paths::deletingLastComponent(*item));
    return ftpReply(FtpReply::FileActionOk);
}

QByteArray BISFtpConnection::dispatch_RMD()
{
    if (m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    const QString named = fullFileNameFromArgs();
    const auto item = confinedPath(named, true);
    struct stat st = {};
    if (!item || named == m_baseDir || !SystemFiles::linkStatus(*item, &st) || !S_ISDIR(st.st_mode))
        return ftpReply(FtpReply::FileUnavailable);
    // Only an empty folder goes: clients remove trees file by file, and a
    // mistaken RMD must not take a folder's contents. What no listing shows
    // (companions, and temporaries whose writer has ended) goes with it.
    platform::HiddenTemporary::removeStale(*item);
    const QStringList left = FileManager::contentsOfDirectory(*item);
    if (!std::all_of(
            left.begin(), left.end(), [](const QString& name) { return Document::isCompanionName(name); }))
        return ftpReply(FtpReply::DirectoryNotEmpty);
    for (const QString& name : left)
        SystemFiles::removeFile(Paths::join(*item, name));
    if (!SystemFiles::removeFolder(*item))
        return errno == ENOTEMPTY || errno == EEXIST ? ftpReply(FtpReply::DirectoryNotEmpty)
                                                     : ftpReply(FtpReply::FileUnavailable);
    notifyAboutDirStructureChanges(Paths::deletingLastComponent(*item));
    return ftpReply(FtpReply::FileActionOk);
}

QByteArray BISFtpConnection::dispatch_MKD()
{
    if (m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    if (ftpHasControlCharacter(fileNameFromArgs()))
        return ftpReply(FtpReply::NameNotAllowed);
    const auto path = confinedPath(fullFileNameFromArgs());
    if (!path)
        return ftpReply(FtpReply::FileUnavailable);
    struct stat st = {};
    if (SystemFiles::status(*path, &st))
        return S_ISDIR(st.st_mode)
            ? ftpReply(FtpReply::PathCreated, {ftpQuotedPath(convertDirToRelative(*path))})
            : ftpReply(FtpReply::FileUnavailable);
    if (!FileManager::createDirectory(*path, true) || !SystemFiles::isFolder(*path))
        return ftpReply(FtpReply::FileUnavailable);
    notifyAboutDirStructureChanges(Paths::deletingLastComponent(*path));
    return ftpReply(FtpReply::PathCreated, {ftpQuotedPath(convertDirToRelative(*path))});
}

QByteArray BISFtpConnection::startListing(bool names)
{
    if (m_internalState != kConnectionState_Idle)
        return ftpReply(FtpReply::LocalError);
    bool all = false;
    const QString argument = ftpListingArgument(m_commandArgsAsSingleString, &all);
    const auto path = confinedPath(argument.isEmpty() ? m_currentDir : fullPath(argument));
    if (!path)
        return ftpReply(FtpReply::FileUnavailable);
    struct stat st = {};
    if (!SystemFiles::status(*path, &st))
        return transientFileError(errno) ? ftpReply(FtpReply::FileBusy) : ftpReply(FtpReply::FileUnavailable);
    const QByteArray reply
        = names ? ftpReply(FtpReply::OpeningDataConnection, {QStringLiteral("ASCII")}) : dataReply("ASCII");
    setInternalState(kConnectionState_SendingData);
    m_listingPending = true;
    const quint64 number = ++m_listingNumber;
    if (names && !S_ISDIR(st.st_mode)) {
        // NLST of a file lists that one name, as the client gave it.
        listingPiece(number, ftpNameLine(argument), true, false);
        return reply;
    }
    // A large folder takes long to list: it is read on a worker thread and
    // sent in pieces as they come, once the data connection is there.
    QPointer<BISFtpConnection> self(this);
    cancelListing();
    m_listingCancelled = std::make_shared<std::atomic<bool>>(false);
    auto job = std::make_shared<ListingJob>();
    job->cancelled = m_listingCancelled;
    job->send = [self, number](QByteArray text, bool last, bool failed) {
        platform::dispatchAsyncMain(self, [self, number, text = std::move(text), last, failed] {
            self->listingPiece(number, text, last, failed);
        });
    };
    listingQueue().async([job, names, all, folder = *path] {
        job->reader = std::make_unique<FtpListingReader>(folder, all, names);
        readListingSlice(job);
    });
    return reply;
}

void BISFtpConnection::listingPiece(quint64 number, const QByteArray& text, bool last, bool failed)
{
    if (number != m_listingNumber || !m_listingPending || m_internalState != kConnectionState_SendingData)
        return; // the transfer it was made for has ended
    if (failed) {
        // Part of the folder could not be read: what was sent is no whole
        // listing, and the client must not take it for one.
        m_listingPending = false;
        discardDataSocket();
        finishTransfer(true, ftpReply(FtpReply::FolderUnreadable));
        return;
    }
    if (m_phase == TransferPhase::Moving && m_dataSocket)
        m_dataSocket->writeData(text, 0);
    else
        m_dataQueuedForDataConnection += text;
    if (!last) {
        maybeStartTransfer();
        return;
    }
    m_listingPending = false;
    if (m_phase == TransferPhase::Moving) {
        if (m_dataSocket)
            m_dataSocket->disconnectAfterWriting();
        return;
    }
    if (m_dataQueuedForDataConnection.isEmpty())
        m_disconnectDataSocketAfterCommandDataWritten = true;
    maybeStartTransfer();
}

QByteArray BISFtpConnection::dispatch_LIST()
{
    return startListing(false);
}

QByteArray BISFtpConnection::dispatch_NLST()
{
    return startListing(true);
}

QByteArray BISFtpConnection::dispatch_FEAT()
{
    return ftpReply(FtpReply::Features);
}

QByteArray BISFtpConnection::dispatch_SIZE()
{
    if (m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    const auto path = confinedPath(fullFileNameFromArgs());
    struct stat st = {};
    if (!path || !SystemFiles::status(*path, &st) || !S_ISREG(st.st_mode))
        return ftpReply(FtpReply::FileUnavailable);
    return ftpReply(FtpReply::FileStatus, {QString::number(quint64(st.st_size))});
}

QByteArray BISFtpConnection::dispatch_SITE()
{
    return m_commandArgs.size() == 1 ? ftpReply(FtpReply::NotImplemented)
                                     : ftpReply(FtpReply::InvalidArguments);
}

QByteArray BISFtpConnection::dispatch_SYST()
{
    if (!m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    return ftpReply(FtpReply::SystemType);
}

QByteArray BISFtpConnection::dispatch_HELP()
{
    return m_commandArgs.size() <= 1 ? ftpReply(FtpReply::NotImplemented)
                                     : ftpReply(FtpReply::InvalidArguments);
}

QByteArray BISFtpConnection::dispatch_NOOP()
{
    if (!m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    return ftpReply(FtpReply::NoopOk);
}

QByteArray BISFtpConnection::dispatch_MDTM()
{
    if (m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    const auto path = confinedPath(fullFileNameFromArgs());
    struct stat st = {};
    if (!path || !SystemFiles::status(*path, &st))
        return ftpReply(FtpReply::FileUnavailable);
    const QDateTime modified = QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec, Qt::UTC);
    return ftpReply(FtpReply::FileStatus, {modified.toString(QStringLiteral("yyyyMMddHHmmss"))});
}

QByteArray BISFtpConnection::dispatchNotImplemented()
{
    return ftpReply(FtpReply::NotImplemented);
}
