/*
 * Runs the control side of one FTP session. The constructor takes the accepted socket, becomes its
 * delegate, arms the timers and writes the welcome reply. Bytes read on the control socket go to
 * m_reader. processLines takes whole lines from it, holds them back during an upload, and hands
 * them to processCommand. processCommand finds each verb's handler in commandTable and writes the
 * reply the handler returns. When a handler starts a transfer, processCommand opens the data
 * connection and marks the transfer Announced under its reply's tag; socketDidWrite moves it to
 * Ready once that reply has been written. Reading stops while too many reply bytes or held
 * commands are waiting.
 */
#include "BISFtpConnection.h"

#include <algorithm>
#include <cerrno>
#include <climits>

#include <QDir>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include "FtpReplies.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"

using platform::AsyncSocket;
using platform::AsyncSocketDelegate;

namespace {

// Stop reading commands while this much of the replies waits for the client.
constexpr qint64 kMaxQueuedReplyBytes = 256 * 1024;
// Commands that wait for an upload's end, at most; reading stops meanwhile.
constexpr size_t kMaxHeldCommands = 32;

} // namespace

// The table is a function-local static, so it is built once, on the first call. The lookup
// compares the key with m_command exactly. The bool is needsLogin: USER, PASS, REIN, QUIT/BYE,
// ABOR, FEAT, SYST, HELP, NOOP and STOU run before login. BYE shares QUIT's handler. STAT here
// only gets NotImplemented, because during an upload processLines answers it before it ever
// reaches the table.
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
    // The peer's address and port are copied once; the log lines use these copies.
    m_remoteHost = m_socket->peerAddress().toString();
    m_remotePort = m_socket->peerPort();
    const QString root = server->rootDir();
    // A null root stays null rather than being cleaned, so m_baseDir is empty until a USER sets a
    // root.
    m_baseDir = root.isNull() ? QString() : QDir::cleanPath(root);
    m_currentDir = m_baseDir;
    // Clients send ABOR as urgent data; without this its last byte would be
    // taken out of the stream and the command never complete.
    m_socket->keepUrgentDataInline();
    // Single-shot: processCommand re-arms it on every command, and idleTimeout re-arms it while a
    // transfer still moves.
    m_idleTimer.setSingleShot(true);
    connect(&m_idleTimer, &QTimer::timeout, this, &BISFtpConnection::idleTimeout);
    connect(&m_dataDeadlineTimer, &QTimer::timeout, this, &BISFtpConnection::checkDataDeadlines);
    // While running, this calls writeBackReceived every 50 ms.
    m_writeBackTimer.setInterval(50);
    connect(&m_writeBackTimer, &QTimer::timeout, this, &BISFtpConnection::writeBackReceived);
    qCInfo(lcFtp).noquote() << "FTPCON: connection from" << m_remoteHost << m_remotePort;
    // The welcome goes out before any read is requested, under reply tag 1.
    writeReply(ftpReply(FtpReply::ServiceReady));
}

void BISFtpConnection::setDeadlines(const FtpDeadlines& deadlines)
{
    m_deadlines = deadlines;
    // An idle deadline of 0 stops the timer, so the session never times out for idleness.
    if (deadlines.idleMs > 0)
        m_idleTimer.start(deadlines.idleMs);
    else
        m_idleTimer.stop();
    // Checked a few times within the shorter deadline, at most once a second.
    const int shorter = std::min(deadlines.dataConnectMs > 0 ? deadlines.dataConnectMs : INT_MAX,
        deadlines.stallMs > 0 ? deadlines.stallMs : INT_MAX);
    // Worked example: dataConnect 60000 and stall 300000 give shorter = 60000, and 60000/4 = 15000
    // is clamped to 1000 ms. dataConnect 20 gives 5, clamped up to 10 ms. With both at 0,
    // INT_MAX/4 is clamped to 1000.
    m_dataDeadlineTimer.setInterval(std::clamp(shorter / 4, 10, 1000));
}

void BISFtpConnection::idleTimeout()
{
    // After closeForTimeout or a disconnect, a late timeout does nothing.
    if (m_closing)
        return;
    // A transfer that moved since the last look is no idle session; a
    // stalled one is.
    const qint64 moved = m_dataSocket ? m_dataSocket->bytesMoved() : -1;
    // std::exchange stores the new count on each look. If the mark is 100 and 500 bytes have now
    // moved, the transfer counts as moving and the mark becomes 500; at the next look still at 500
    // it counts as stalled. Without a data socket, moved is -1 and it never counts as moving.
    const bool transferMoves = m_transfer.direction != TransferDirection::Idle && moved >= 0
        && moved != std::exchange(m_idleProgressMark, moved);
    // Flushing and Committing transfers re-arm the timer even when no bytes move.
    if (transferMoves || m_transfer.phase == TransferPhase::Flushing
        || m_transfer.phase == TransferPhase::Committing) {
        m_idleTimer.start(m_deadlines.idleMs);
        return;
    }
    qCInfo(lcFtp).noquote() << "FTPCON: closing the idle session of" << m_remoteHost;
    closeForTimeout(FtpReply::IdleTimeout);
}

void BISFtpConnection::closeForTimeout(FtpReply reply)
{
    // The timeout reply is queued first, and disconnectAfterWriting then lets it reach the client.
    // m_closing stops any further command reading.
    writeReply(ftpReply(reply));
    endTransfers();
    m_dataDeadlineTimer.stop();
    m_closing = true;
    m_socket->disconnectAfterWriting();
}

BISFtpConnection::~BISFtpConnection()
{
    endTransfers();
    // The delegate is cleared so the socket cannot call back into a destroyed connection.
    m_socket->setDelegate(nullptr);
}

void BISFtpConnection::close()
{
    endTransfers();
    m_closing = true;
    m_socket->setDelegate(nullptr);
    // Unlike closeForTimeout, this disconnects at once and sends no reply.
    m_socket->disconnect();
}

// ---------------------------------------------------------------- sockets

void BISFtpConnection::socketDidRead(AsyncSocket* socket, const QByteArray& data, long)
{
    if (socket != m_socket.get()) {
        // Bytes on the data connection outside an upload are ignored.
        if (socket == m_dataSocket.get() && m_transfer.direction == TransferDirection::Idle
            && socket->pendingReads() == 0)
            socket->readData(0);
        return;
    }
    // Partial lines wait in m_reader until their end arrives.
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
    // The reply that began the transfer has been written, so the transfer may now start on the
    // data connection.
    if (tag == m_transfer.replyTag && m_transfer.phase == TransferPhase::Announced) {
        m_transfer.phase = TransferPhase::Ready;
        maybeStartTransfer();
    }
}

void BISFtpConnection::socketDidConnect(AsyncSocket* socket)
{
    if (socket != m_dataSocket.get())
        return;
    m_dataConnectionDidConnected = true;
    // For anything but an upload, a read is requested so stray bytes reach socketDidRead and are
    // dropped.
    if (m_transfer.direction != TransferDirection::Receiving)
        socket->readData(0);
    maybeStartTransfer();
}

void BISFtpConnection::socketDidAccept(AsyncSocket* listener, std::unique_ptr<AsyncSocket> socket)
{
    // Accepts only on the listener. Once a connection has been taken, m_dataSocketIsListener is
    // false, so any later accept is ignored.
    if (listener != m_dataSocket.get() || !m_dataSocketIsListener)
        return;
    // Only the client of this session may take its data connection.
    if (socket->peerAddress() != m_socket->peerAddress()) {
        qCWarning(lcFtp).noquote() << "FTPCON: refused a data connection from"
                                   << socket->peerAddress().toString() << "for the session of"
                                   << m_remoteHost;
        return;
    }
    // The listener is discarded and the accepted socket takes its place as the data connection.
    discardDataSocket();
    m_dataSocket = std::move(socket);
    m_dataSocket->setDelegate(this);
    m_dataSocketIsListener = false;
    m_dataConnectionDidConnected = true;
    if (m_transfer.direction != TransferDirection::Receiving)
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
        // Nothing touches the members after this call.
        m_server->connectionDidClose(this);
        return;
    }
    if (socket == m_dataSocket.get())
        dataConnectionEnded(error);
}

// ------------------------------------------------------- command reading

bool BISFtpConnection::repliesBacklogged() const
{
    // The 256 KiB limit counts the reply bytes still unwritten on the control socket.
    return m_socket->bytesToWrite() > kMaxQueuedReplyBytes;
}

void BISFtpConnection::askForNextRead()
{
    if (m_closing || !m_socket || !m_socket->isOpen())
        return;
    if (repliesBacklogged())
        return; // the client reads its replies first; the commands read wait too
    // During an upload, reading stops once 32 lines are held, so held commands cannot grow without
    // bound. socketDidWrite and processHeldCommandsLater ask for reading again.
    if (holdsCommands() && m_heldLines.size() >= kMaxHeldCommands)
        return;
    // Asks for another read only while the socket has fewer than its maximum pending.
    if (m_socket->pendingReads() < AsyncSocket::kMaxPendingReads)
        m_socket->readData(0);
}

bool BISFtpConnection::holdsCommands() const
{
    // Only uploads hold commands; downloads and listings answer every command at once.
    return m_transfer.direction == TransferDirection::Receiving;
}

void BISFtpConnection::processLines()
{
    // One read can hold thousands of commands; the backlog is checked before
    // each. Commands wait while a confirmed upload takes its name: their
    // replies come after its 226.
    while (!m_closing && m_transfer.phase != TransferPhase::Committing && !repliesBacklogged()) {
        // After an upload ends, the held lines run before any new line from the reader, so the
        // replies keep arrival order.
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
            // Too-long or non-UTF-8 lines are held as well; processCommand answers them with
            // SyntaxError after the upload's reply.
            const auto command = line->tooLong ? std::nullopt : FtpCommandReader::parse(line->bytes);
            if (command && command->verb == QLatin1String("STAT")) {
                writeReply(transferStatus());
                continue;
            }
            // ABOR falls through to processCommand, which ends the upload before answering it.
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
    // The zero-delay timer runs the held lines after the current call returns. Because `this` is
    // the context object, Qt drops the call if the connection is destroyed first.
    QTimer::singleShot(0, this, [this] {
        processLines();
        askForNextRead();
    });
}

void BISFtpConnection::writeReply(const QByteArray& reply)
{
    // Each reply gets the next tag, counting up from 1. socketDidWrite compares these tags with
    // the transfer's replyTag.
    m_socket->writeData(reply, m_nextReplyTag++);
}

void BISFtpConnection::processCommand(const FtpCommandReader::Line& line)
{
    // Every line, even an invalid one, restarts the idle deadline.
    if (m_deadlines.idleMs > 0)
        m_idleTimer.start(m_deadlines.idleMs);
    // An upload is complete only when its data ended and the client did not
    // abort it before the 226 (the only command that reaches here during an
    // upload is ABOR). It ends with 426 and the old file stays; ABOR is then
    // answered in turn.
    m_transfer.abortedByCommand = false;
    if (m_transfer.direction == TransferDirection::Receiving) {
        qCInfo(lcFtp).noquote() << "FTPCON: the upload of" << m_transfer.upload.path
                                << "was aborted before it was confirmed; it is dropped";
        m_transfer.abortedByCommand = true;
        m_transfer.upload.discardPartial = true;
        discardDataSocket();
        finishTransfer(true);
    }
    // Data queued for a transfer is dropped once no transfer is running.
    if (m_transfer.direction == TransferDirection::Idle)
        m_transfer.queuedData.clear();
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
    const TransferDirection stateBefore = m_transfer.direction;
    QByteArray reply;
    // Verbs shorter than 3 or longer than 4 characters get BadSequence without a lookup. "AB" gets
    // BadSequence; an unknown 4-letter verb gets NotImplemented.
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
    // The host is told only on the change from logged out to logged in: an anonymous USER, or a
    // PASS with the right password.
    if (!wasLoggedIn && isLoggedIn())
        m_server->connectionDidLogin(this, m_user);

    const bool beganTransfer
        = stateBefore == TransferDirection::Idle && m_transfer.direction != TransferDirection::Idle;
    // A data socket that already exists (a PASV listener, for example) is kept. Only a transfer
    // without one opens one here, chosen by the mode PASV, EPSV, PORT or EPRT set.
    if (beganTransfer && !m_dataSocket) {
        bool opened = false;
        if (m_transferMode == kTransferPort || m_transferMode == kTransferExtendedPort)
            opened = openDataConnectionForPortMode();
        else if (m_transferMode == kTransferPassive || m_transferMode == kTransferExtendedPassive)
            opened = openDataConnectionForPassiveMode();
        // If the connection cannot be opened, the handler's reply is replaced. The files close as
        // failed, the direction returns to Idle, and the host hears of a failed transfer only if a
        // file was involved.
        if (!opened) {
            const bool upload = m_transfer.upload.active();
            const QString file = upload ? m_transfer.upload.path : m_transfer.download.path;
            const bool hadFile = upload || m_transfer.download.file.valid();
            closeFiles(true);
            setDirection(TransferDirection::Idle);
            if (hadFile)
                m_server->connectionDidFinishTransfer(m_user, file, upload, true);
            m_transfer.endsWithQueuedData = false;
            m_transfer.queuedData.clear();
            reply = ftpReply(FtpReply::CannotOpenDataConnection);
        }
    }
    // The tag is read before writeReply increments it, so it is the tag of this very reply.
    const long tag = m_nextReplyTag;
    writeReply(reply);
    // Watching deadlines and the Announced phase begin only for a transfer that survived the
    // opening step.
    if (beganTransfer && m_transfer.direction != TransferDirection::Idle) {
        watchDataDeadlines();
        m_transfer.replyTag = tag;
        m_transfer.phase = TransferPhase::Announced;
    }
    if (m_closeAfterResponseWritten) {
        m_closeAfterResponseWritten = false;
        // QUIT during a transfer closes the session only after the transfer ends. Otherwise the
        // connection closes once the goodbye has been written.
        if (m_transfer.direction != TransferDirection::Idle) {
            m_transfer.closeSessionAfter = true;
        } else {
            m_closing = true;
            m_socket->disconnectAfterWriting();
        }
    }
}

void BISFtpConnection::resetUserFtpToDefaults()
{
    m_allowOutBrowsing = false;
    m_preAllowOutBrowsing = false;
    // m_user, m_password and m_baseDir keep their values; m_currentDir returns to the root of the
    // last USER.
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

// --------------------------------------------------------------- commands

QByteArray BISFtpConnection::dispatch_USER()
{
    if (m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    // The flags are cleared first, so a refused USER leaves the session logged out.
    m_userOk = m_passOk = m_anonymousLogin = m_preAllowOutBrowsing = false;
    m_user = m_commandArgsAsSingleString;
    QString password;
    QString root;
    bool allowOutBrowsing = false;
    // For a known user, the password, root and out-browsing permission are only stored here; PASS
    // must match before the login counts.
    if (m_server->checkUserName(m_user, &password, &root, &allowOutBrowsing)) {
        m_password = password;
        m_preAllowOutBrowsing = allowOutBrowsing;
    } else {
        // An unknown name becomes an anonymous login, possible only when the host has a shared
        // root.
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
        // m_preAllowOutBrowsing was cleared above and stays false for anonymous users, so they
        // never browse outside the root.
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
    // PASS before an accepted USER gets NeedAccount.
    if (!m_userOk)
        return ftpReply(FtpReply::NeedAccount);
    // Clearing m_passOk first means a wrong PASS after a login logs the session out again.
    m_passOk = false;
    if (!m_anonymousLogin && m_commandArgsAsSingleString != m_password)
        return ftpReply(FtpReply::NotLoggedIn);
    // An anonymous user's password is accepted as it is and stored.
    if (m_anonymousLogin)
        m_password = m_commandArgsAsSingleString;
    m_passOk = true;
    // Out-of-root browsing is granted only here, after the password matched.
    m_allowOutBrowsing = m_preAllowOutBrowsing;
    m_preAllowOutBrowsing = false;
    return ftpReply(FtpReply::LoggedIn);
}

QByteArray BISFtpConnection::dispatch_ACCT()
{
    // SMNT uses the same answer: NotImplemented with arguments, InvalidArguments without.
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
    // REIN keeps the control connection but needs a new USER and PASS.
    resetUserFtpToDefaults();
    return ftpReply(FtpReply::ServiceReadyForNewUser);
}

QByteArray BISFtpConnection::dispatch_QUIT()
{
    if (!m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    m_closeAfterResponseWritten = true;
    // The goodbye reports the session's byte and file counts.
    return ftpReply(
        FtpReply::Goodbye, {QString::number(m_bytesTransferred), QString::number(m_filesTransferred)});
}

QByteArray BISFtpConnection::chooseSetting(int* setting,
    std::initializer_list<std::pair<QLatin1String, int>> served, std::initializer_list<QLatin1String> known)
{
    // Exactly one word is taken, so "TYPE A N" is refused as invalid.
    if (m_commandArgs.size() != 1)
        return ftpReply(FtpReply::InvalidArguments);
    const QString& word = m_commandArgs.first();
    for (const auto& [name, value] : served) {
        if (word == name) {
            *setting = value;
            return ftpReply(FtpReply::Ok);
        }
    }
    for (const QLatin1String& name : known) {
        if (word == name)
            return ftpReply(FtpReply::NotImplementedForParameter);
    }
    return ftpReply(FtpReply::InvalidArguments);
}

QByteArray BISFtpConnection::dispatch_TYPE()
{
    return chooseSetting(&m_typeMode, {{QLatin1String("A"), 0}, {QLatin1String("I"), 2}},
        {QLatin1String("E"), QLatin1String("L")});
}

QByteArray BISFtpConnection::dispatch_STRU()
{
    return chooseSetting(
        &m_fileStructure, {{QLatin1String("F"), 0}}, {QLatin1String("R"), QLatin1String("P")});
}

QByteArray BISFtpConnection::dispatch_MODE()
{
    return chooseSetting(
        &m_transmissionMode, {{QLatin1String("S"), 0}}, {QLatin1String("B"), QLatin1String("C")});
}

QByteArray BISFtpConnection::dispatch_OPTS()
{
    if (m_commandArgs.isEmpty() || m_commandArgs.size() > 2)
        return ftpReply(FtpReply::InvalidArguments);
    static const QStringList kUtf8Words {
        QStringLiteral("UTF-8"), QStringLiteral("utf-8"), QStringLiteral("UTF8"), QStringLiteral("utf8")};
    // The first word must be a UTF-8 spelling; "OPTS MLST type" gets SyntaxError.
    if (!kUtf8Words.contains(m_commandArgs.first()))
        return ftpReply(FtpReply::SyntaxError);
    // A bare "OPTS UTF8" turns on UTF-8 for paths only.
    if (m_commandArgs.size() == 1) {
        m_utf8EncodingForPaths = true;
        return ftpReply(FtpReply::Ok);
    }
    const QString& word = m_commandArgs.at(1);
    // NLST, ON and on set both flags; "OPTS UTF8 maybe" gets SyntaxError.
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

QByteArray BISFtpConnection::dispatch_FEAT()
{
    return ftpReply(FtpReply::Features);
}

QByteArray BISFtpConnection::dispatch_SITE()
{
    // SITE with exactly one word is NotImplemented; with no word or with several it is
    // InvalidArguments.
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
    // HELP with or without a single topic gets NotImplemented.
    return m_commandArgs.size() <= 1 ? ftpReply(FtpReply::NotImplemented)
                                     : ftpReply(FtpReply::InvalidArguments);
}

QByteArray BISFtpConnection::dispatch_NOOP()
{
    if (!m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    return ftpReply(FtpReply::NoopOk);
}

QByteArray BISFtpConnection::dispatchNotImplemented()
{
    return ftpReply(FtpReply::NotImplemented);
}
