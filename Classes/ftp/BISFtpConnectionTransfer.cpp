// The data connection and the transfers of a session: PORT, EPRT, PASV,
// EPSV, RETR, STOR, APPE, REST, ABOR, and their deadlines.
#include "BISFtpConnection.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QHash>
#include <QPointer>
#include <QTimer>

#include "FtpFileWork.h"
#include "FtpPaths.h"
#include "FtpReplies.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/MainHandBack.h"
#include "foundation/Paths.h"
#include "foundation/ReplacingFile.h"
#include "foundation/SystemFiles.h"

using platform::AsyncSocket;
using platform::AsyncSocketDelegate;
using platform::FileManager;
using platform::SystemFiles;
namespace Paths = platform::Paths;

namespace {

// An upload's write-back is started in steps of at least this many bytes.
constexpr qint64 kWriteBackStepBytes = 8 * 1024 * 1024;

// Where the disk's write-back of what an upload wrote so far is started, so
// that its final flush finds little left. Its own worker: starting it may
// wait for the disk, and the sessions' file work must not wait behind it.
platform::DispatchQueue& writeBackQueue()
{
    static platform::DispatchQueue queue(QStringLiteral("ftp write-back queue"));
    return queue;
}

} // namespace
void BISFtpConnection::watchDataDeadlines()
{
    m_transfer.opened.start();
    m_transfer.lastProgress.start();
    m_transfer.progressMark = -1;
    if (!m_dataDeadlineTimer.isActive() && (m_deadlines.dataConnectMs > 0 || m_deadlines.stallMs > 0))
        m_dataDeadlineTimer.start();
}

void BISFtpConnection::checkDataDeadlines()
{
    // Only a transfer waits for its client: a data connection opened
    // without one is left to the idle time.
    const bool transferring = m_transfer.direction != TransferDirection::Idle
        && m_transfer.phase != TransferPhase::Flushing && m_transfer.phase != TransferPhase::Committing;
    if (m_closing || !transferring) {
        m_dataDeadlineTimer.stop();
        return;
    }
    if (m_dataSocket && !m_dataConnectionDidConnected) {
        if (m_deadlines.dataConnectMs <= 0 || m_transfer.opened.elapsed() < m_deadlines.dataConnectMs)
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
    if (moved != m_transfer.progressMark) {
        m_transfer.progressMark = moved;
        m_transfer.lastProgress.start();
        return;
    }
    if (m_transfer.lastProgress.elapsed() < m_deadlines.stallMs)
        return;
    qCInfo(lcFtp).noquote() << "FTPCON: the transfer of" << m_remoteHost << "made no progress; closing";
    closeForTimeout(FtpReply::DataTimeout);
}

void BISFtpConnection::endTransfers()
{
    const bool receiving = m_transfer.upload.active();
    const QString receivedFile = m_transfer.upload.path;
    discardDataSocket();
    closeFiles(true);
    m_transfer.direction = TransferDirection::Idle;
    m_transfer.phase = TransferPhase::None;
    m_transfer.listingPending = false;
    cancelListing();
    if (receiving) {
        m_server->connectionDidFinishTransfer(m_user, receivedFile, true, true);
        m_server->connectionDidChangeDirectoryStructure(Paths::deletingLastComponent(receivedFile));
    }
}

QByteArray BISFtpConnection::transferStatus() const
{
    // A hidden upload file is looked at by its name: while it is flushed its
    // descriptor is the file work's.
    const FtpTransfer::Upload& upload = m_transfer.upload;
    struct stat st = {};
    const bool known = upload.replacing
        ? SystemFiles::status(upload.temporary, &st)
        : upload.appended.valid() && SystemFiles::descriptorStatus(upload.appended.get(), &st);
    // What the file holds, and what arrived that the transfer has not yet
    // taken from the connection.
    qint64 received = known ? st.st_size : 0;
    if (m_dataSocket && !m_dataSocketIsListener)
        received += m_dataSocket->bytesWaitingToBeRead();
    return ftpReply(FtpReply::TransferStatus, {QString::number(received)});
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
    m_transfer.dataAborted = true;
    dataConnectionEnded(QStringLiteral("replaced by a new data connection"));
}

void BISFtpConnection::maybeStartTransfer()
{
    if (m_transfer.phase != TransferPhase::Ready || !m_dataSocket || !m_dataConnectionDidConnected
        || m_transfer.direction == TransferDirection::Idle)
        return;
    // A listing starts with its first piece: until then it may yet be empty.
    if (m_transfer.listingPending && m_transfer.queuedData.isEmpty())
        return;
    m_transfer.phase = TransferPhase::Moving;
    if (m_transfer.direction == TransferDirection::Receiving) {
        m_dataSocket->receiveToFile(m_transfer.upload.descriptor());
        if (m_transfer.upload.replacing)
            m_writeBackTimer.start();
        return;
    }
    if (m_transfer.endsWithQueuedData) {
        m_dataSocket->disconnectAfterWriting();
    } else if (m_transfer.download.file.valid()) {
        m_dataSocket->sendFile(m_transfer.download.file.get(), m_transfer.download.offset);
    } else {
        m_dataSocket->writeData(m_transfer.queuedData, 0);
        if (!m_transfer.listingPending)
            m_dataSocket->disconnectAfterWriting(); // else after its last piece
    }
    m_transfer.queuedData.clear();
}

void BISFtpConnection::dataConnectionEnded(const QString& error)
{
    const qint64 fileBytes = m_dataSocket ? m_dataSocket->fileBytesTransferred() : 0;
    const int fileError = m_dataSocket ? m_dataSocket->fileErrorCode() : 0;
    const bool started = m_transfer.phase == TransferPhase::Moving;
    discardDataSocket();
    if (m_transfer.direction == TransferDirection::Idle) {
        // Outside a transfer an ending data connection is not answered: an
        // unasked reply would shift every later one.
        closeIfQuitDuringTransfer();
    } else {
        if (!error.isEmpty())
            qCInfo(lcFtp).noquote() << "FTPCON: data connection of" << m_remoteHost << "ended:" << error;
        const bool failed = !error.isEmpty() || m_transfer.dataAborted || !started;
        // Counted in the session's traffic once the transfer is known to
        // have delivered: what arrived of a given-up upload is not.
        m_transfer.fileBytes = quint64(fileBytes);
        if (fileError != 0)
            m_transfer.upload.discardPartial = true;
        if (!failed && m_transfer.direction == TransferDirection::Receiving && m_transfer.upload.replacing) {
            // The upload is written to the disk first. A killed client's
            // connections close in an orderly way, and a client that gives
            // up sends ABOR after its data: what the session sees by the
            // time the file is flushed decides whether it is complete.
            m_writeBackTimer.stop();
            m_transfer.phase = TransferPhase::Flushing;
            const quint64 number = m_transfer.uploadNumber;
            platform::runThenOnMain(
                FtpFileWork::queue(), this,
                [file = m_transfer.upload.replacing] { return file->finishWriting(); },
                [this, number](platform::Outcome<bool> flushed) {
                    // Commands read meanwhile (an ABOR among them) first.
                    processLines();
                    settleUpload(number, flushed.ok() && flushed.value());
                });
        } else {
            finishTransfer(failed, writeErrorReply(fileError));
        }
    }
    m_transfer.endsWithQueuedData = false;
    m_dataConnectionDidConnected = false;
    m_transfer.dataAborted = false;
}

void BISFtpConnection::settleUpload(quint64 upload, bool flushed)
{
    if (m_closing || upload != m_transfer.uploadNumber || m_transfer.phase != TransferPhase::Flushing
        || m_transfer.direction != TransferDirection::Receiving || !m_transfer.upload.active())
        return; // the session or the upload ended meanwhile
    if (!flushed) {
        // The old file stays; what arrived is not kept.
        qCWarning(lcFtp).noquote() << "FTPCON: cannot write the upload to the disk:"
                                   << m_transfer.upload.path;
        m_transfer.upload.discardPartial = true;
        finishTransfer(true, ftpReply(FtpReply::LocalError));
        return;
    }
    if (m_socket->peerHasClosed()) {
        qCInfo(lcFtp).noquote() << "FTPCON: the client of" << m_transfer.upload.path
                                << "left before its upload was confirmed";
        finishTransfer(true);
        return;
    }
    finishTransfer(false);
}

void BISFtpConnection::writeBackReceived()
{
    if (m_transfer.phase != TransferPhase::Moving || !m_transfer.upload.active() || !m_dataSocket) {
        m_writeBackTimer.stop();
        return;
    }
    // The socket layer writes the file on its own thread; its size tells
    // how far it got.
    const qint64 from = m_transfer.upload.writtenBack;
    struct stat st = {};
    if (!SystemFiles::descriptorStatus(m_transfer.upload.descriptor(), &st)
        || st.st_size - from < kWriteBackStepBytes)
        return;
    m_transfer.upload.writtenBack = st.st_size;
    // The descriptor stays open until the session's file work closes it,
    // which waits for nothing here: a duplicate is used.
    const int fd = ::dup(m_transfer.upload.descriptor());
    if (fd < 0)
        return;
    writeBackQueue().async([fd, from, to = qint64(st.st_size)] {
        ::sync_file_range(fd, from, to - from, SYNC_FILE_RANGE_WRITE);
        ::close(fd);
    });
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
    m_writeBackTimer.stop();
    m_transfer.phase = TransferPhase::None;
    m_transfer.replyTag = 0;
    m_transfer.queuedData.clear();
    if (m_transfer.direction == TransferDirection::Receiving) {
        if (failed || m_transfer.upload.temporary.isEmpty())
            finishUpload(!failed, failureReply, !failed);
        else
            commitUpload();
        return;
    }
    const QString path = m_transfer.download.path;
    const bool hadFile = m_transfer.download.file.valid();
    setDirection(TransferDirection::Idle);
    closeFiles(failed);
    if (hadFile && !failed)
        ++m_filesTransferred;
    if (!failed)
        m_bytesTransferred += m_transfer.fileBytes;
    m_transfer.fileBytes = 0;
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
    // It swaps names with the old file, whose pages are then freed off the
    // main thread; the session stays in its receiving state (refusing new
    // transfers, holding commands) until the new file has its name.
    m_transfer.phase = TransferPhase::Committing;
    FtpFileWork::FinishedUpload upload;
    upload.file = m_transfer.upload.replacing;
    upload.target = m_transfer.upload.path;
    const quint64 number = m_transfer.uploadNumber;
    FtpFileWork::placeFinishedUpload(upload, this, [this, number](FtpFileWork::Placement placement) {
        if (number != m_transfer.uploadNumber || m_transfer.phase != TransferPhase::Committing)
            return;
        m_transfer.phase = TransferPhase::None;
        using Placement = FtpFileWork::Placement;
        const bool named = placement == Placement::Placed || placement == Placement::PlacedFolderNotFlushed;
        // The file work took care of the temporary, whatever became of it.
        m_transfer.upload.temporary.clear();
        if (placement == Placement::Failed)
            m_transfer.upload.discardPartial = true;
        // The new file has its name; a folder that did not reach the disk
        // may lose it in a power cut, which the client is told.
        finishUpload(placement == Placement::Placed,
            placement == Placement::PlacedFolderNotFlushed || placement == Placement::Failed
                ? ftpReply(FtpReply::LocalError)
                : QByteArray(),
            named);
        // The commands that came meanwhile.
        processLines();
        askForNextRead();
    });
}

void BISFtpConnection::finishUpload(bool ok, const QByteArray& failureReply, bool named)
{
    const QString path = m_transfer.upload.path;
    const bool created = m_transfer.upload.created;
    setDirection(TransferDirection::Idle);
    closeFiles(!ok && !named);
    if (ok) {
        ++m_filesTransferred;
        m_bytesTransferred += m_transfer.fileBytes;
    }
    // The document changed: what was made from its old contents
    // (thumbnail, plain text) no longer belongs to it.
    if ((ok || named) && !created)
        m_server->connectionDidReplaceFile(path);
    m_transfer.fileBytes = 0;
    writeReply(ok                    ? ftpReply(FtpReply::TransferComplete)
            : failureReply.isEmpty() ? ftpReply(FtpReply::TransferAborted)
                                     : failureReply);
    m_server->connectionDidFinishTransfer(m_user, path, true, !ok);
    if (ok || named || created)
        m_server->connectionDidChangeDirectoryStructure(Paths::deletingLastComponent(path));
    closeIfQuitDuringTransfer();
    processHeldCommandsLater();
}

void BISFtpConnection::closeIfQuitDuringTransfer()
{
    if (m_transfer.closeSessionAfter) {
        m_transfer.closeSessionAfter = false;
        m_closing = true;
        m_socket->disconnectAfterWriting();
    }
}

void BISFtpConnection::closeFiles(bool failed)
{
    m_transfer.download = FtpTransfer::Download();
    FtpTransfer::Upload& upload = m_transfer.upload;
    if (upload.active()) {
        // While the upload takes its name its file is the file work's.
        // What arrived of an upload the client broke off is kept for it to
        // resume; a failed command removes only a file it created.
        struct stat st = {};
        if (m_transfer.phase == TransferPhase::Committing) {
        } else if (!upload.temporary.isEmpty()) {
            if (failed && !upload.discardPartial && SystemFiles::status(upload.temporary, &st)
                && st.st_size > 0)
                m_server->keepPartialUpload(upload.path, upload.temporary);
            else
                SystemFiles::removeFile(upload.temporary);
        } else if (failed && upload.created) {
            SystemFiles::removeFile(upload.path);
        }
        FtpFileWork::closeLater(std::move(upload.appended));
        if (upload.replacing)
            FtpFileWork::letGoLater(std::move(upload.replacing));
    }
    upload = FtpTransfer::Upload();
    m_writeBackTimer.stop();
}

void BISFtpConnection::setDirection(TransferDirection state)
{
    if (state == m_transfer.direction)
        return;
    m_transfer.direction = state;
    qCDebug(lcFtp) << "FTPCON: internal state set to :" << int(state);
    if (state == TransferDirection::Idle) {
        m_transfer.listingPending = false; // a listing still being read stops at its next turn
        cancelListing();
    }
    if (state == TransferDirection::Receiving && m_transfer.upload.active())
        m_server->connectionDidStartTransfer(m_user, m_transfer.upload.path, true);
    else if (state == TransferDirection::Sending && m_transfer.download.file.valid())
        m_server->connectionDidStartTransfer(m_user, m_transfer.download.path, false);
}

// ---------------------------------------------------------------- replies

QByteArray BISFtpConnection::dataReply(const char* modeWord) const
{
    return m_dataSocket ? ftpReply(FtpReply::DataConnectionOpen)
                        : ftpReply(FtpReply::OpeningDataConnection, {QLatin1String(modeWord)});
}

QByteArray BISFtpConnection::statusOrRefusal(const std::optional<QString>& path, struct stat* st) const
{
    if (!path)
        return ftpReply(FtpReply::FileUnavailable);
    if (!SystemFiles::status(*path, st))
        return fileErrorReply(errno);
    return {};
}

QByteArray BISFtpConnection::fileErrorReply(int error)
{
    return FtpFileWork::transientFileError(error) ? ftpReply(FtpReply::FileBusy)
                                                  : ftpReply(FtpReply::FileUnavailable);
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

QByteArray BISFtpConnection::dispatch_RETR()
{
    if (m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    if (m_transfer.direction != TransferDirection::Idle)
        return ftpReply(FtpReply::LocalError);
    const auto path = confinedPath(fullFileNameFromArgs());
    // Only a regular file is sent. Opening a named pipe or a device could wait
    // forever (on this thread), so the kind is checked before the open, which
    // never waits either, and again on what was opened.
    struct stat st = {};
    if (QByteArray refusal = statusOrRefusal(path, &st); !refusal.isEmpty())
        return refusal;
    if (!S_ISREG(st.st_mode))
        return ftpReply(FtpReply::FileUnavailable);
    const int fd = SystemFiles::open(*path, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return fileErrorReply(errno);
    if (!SystemFiles::descriptorStatus(fd, &st) || !S_ISREG(st.st_mode)) {
        SystemFiles::close(fd);
        return ftpReply(FtpReply::FileUnavailable);
    }
    const qint64 offset = std::exchange(m_restartOffset, -1);
    if (offset > st.st_size) {
        SystemFiles::close(fd);
        return ftpReply(FtpReply::InvalidRestartOffset);
    }
    m_transfer.download.file = platform::FileDescriptor(fd);
    m_transfer.download.path = *path;
    m_transfer.download.offset = offset > 0 ? offset : 0;
    const QByteArray reply = dataReply("BINARY");
    setDirection(TransferDirection::Sending);
    if (st.st_size <= m_transfer.download.offset)
        m_transfer.endsWithQueuedData = true;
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
    if (m_transfer.direction != TransferDirection::Idle)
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
    // A restart goes on from what an interrupted upload of this name left,
    // or for APPE from what the file holds, never past its end: a hole there
    // would make a file as large as the client says. A STOR never goes on
    // from the old file, which would mix the two.
    const qint64 offset = std::exchange(m_restartOffset, -1);
    const qint64 partialSize = m_server->partialUploadSize(*path);
    const bool resumes = partialSize >= 0 && (append || offset > 0);
    if (offset > (resumes ? partialSize : append && exists ? st.st_size : 0))
        return ftpReply(FtpReply::InvalidRestartOffset);
    const QString folder = Paths::deletingLastComponent(*path);
    if (append && !SystemFiles::isFolder(m_currentDir))
        FileManager::createDirectory(m_currentDir, true);
    if (!SystemFiles::isFolder(folder)) {
        if (append || !FileManager::createDirectory(folder, true))
            return ftpReply(FtpReply::LocalError);
        notifyAboutDirStructureChanges(Paths::deletingLastComponent(folder));
    }

    // A restart or an append writes on from the offset or the end.
    const auto goOn = [offset](int fd) {
        return offset >= 0 ? SystemFiles::truncateAt(fd, offset) : SystemFiles::seekToEnd(fd);
    };
    FtpTransfer::Upload upload;
    if (resumes || !append) {
        // The whole file, or the rest of an interrupted upload, is written
        // under a hidden name beside the target and takes its name when
        // complete, so a broken upload leaves the old file as it was.
        auto file = std::make_shared<platform::ReplacingFile>(*path);
        file->setSwapsOutReplaced(true);
        if (resumes) {
            const QString partial = m_server->takePartialUpload(*path);
            if (!file->resume(partial)) {
                const int error = errno;
                if (error == EBUSY)
                    m_server->keepPartialUpload(*path, partial);
                return fileErrorReply(error);
            }
            if (!goOn(file->descriptor())) {
                m_server->keepPartialUpload(*path, file->release());
                return fileErrorReply(EBUSY);
            }
        } else {
            // What an interrupted one left is no longer wanted.
            m_server->dropPartialUploads(*path);
            // A file the replacement rules keep (read-only, hard links)
            // is refused for good; anything else may pass.
            if (!file->open(QStringLiteral("part")))
                return ftpReply(errno == EPERM ? FtpReply::FileUnavailable : FtpReply::LocalError);
        }
        upload.temporary = file->temporaryPath();
        upload.replacing = std::move(file);
    } else {
        upload.appended = platform::FileDescriptor(SystemFiles::open(*path, O_WRONLY | O_CREAT | O_NOFOLLOW));
        if (!upload.appended.valid() || !goOn(upload.appended.get())) {
            const int error = upload.appended.valid() ? EBUSY : errno;
            upload.appended = platform::FileDescriptor();
            if (!exists)
                SystemFiles::removeFile(*path);
            return fileErrorReply(error);
        }
        if (!exists)
            notifyAboutDirStructureChanges(folder);
    }
    ++m_transfer.uploadNumber;
    upload.path = *path;
    upload.created = !exists;
    m_transfer.upload = std::move(upload);
    const QByteArray reply = dataReply("BINARY");
    // The upload's bytes are the file's: none may be read and dropped before
    // the transfer takes the connection.
    if (m_dataSocket)
        m_dataSocket->cancelReads();
    setDirection(TransferDirection::Receiving);
    return reply;
}

QByteArray BISFtpConnection::dispatch_ABOR()
{
    if (!m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    // RFC 959: a transfer it stops ends with 426, then ABOR itself is answered.
    const bool transferring = m_transfer.abortedByCommand || m_transfer.direction != TransferDirection::Idle;
    if (m_dataSocket)
        abortDataConnection();
    if (m_transfer.direction != TransferDirection::Idle) {
        m_transfer.upload.discardPartial = true;
        finishTransfer(true);
    }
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
