// The commands on names of a session (CWD, PWD, MKD, RMD, DELE, RNFR,
// RNTO, SIZE, MDTM), its listings (LIST, NLST) and the confinement of paths.
#include "BISFtpConnection.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <sys/stat.h>

#include <QDateTime>
#include <QDir>
#include <QHash>
#include <QPointer>

#include "FtpDirectoryListing.h"
#include "FtpFileWork.h"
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
using platform::FileManager;
using platform::SystemFiles;
namespace Paths = platform::Paths;

namespace {

// A listing is sent as it is made, in pieces of about this size.
constexpr qsizetype kListingPieceBytes = 64 * 1024;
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

} // namespace

void BISFtpConnection::cancelListing()
{
    if (m_transfer.listingCancelled)
        m_transfer.listingCancelled->store(true, std::memory_order_relaxed);
    m_transfer.listingCancelled.reset();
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

void BISFtpConnection::notifyAboutDirStructureChanges(const QString& path)
{
    m_server->connectionDidChangeDirectoryStructure(path);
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
    // A file or a missing name is refused as any other unavailable item.
    if (!SystemFiles::isFolder(*path))
        return ftpReply(FtpReply::FileUnavailable);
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
    struct stat st = {};
    if (SystemFiles::linkStatus(*item, &st))
        return ftpReply(FtpReply::SyntaxError);
    platform::Error error;
    if (!m_server->moveItem(from, *item, &error)) {
        qCInfo(lcFtp).noquote() << "FTPCON: rename refused:" << error.description;
        // Nothing moved: a name the document's formatting could not take
        // is refused as a name, anything else as a local failure.
        const bool formattingNameTooLong = FileManager::fileExists(Document::metadataCompanionPath(from))
            && !platform::ReplacingFile::nameFits(Document::metadataCompanionPath(*item));
        return formattingNameTooLong ? ftpReply(FtpReply::NameNotAllowed) : ftpReply(FtpReply::LocalError);
    }
    // What an interrupted upload left was for the old name's file.
    m_server->dropPartialUploads(from);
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
    if (!FtpFileWork::removeFile(*item))
        return ftpReply(FtpReply::FileUnavailable);
    m_server->dropPartialUploads(*item);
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
    m_server->dropPartialUploads(*item);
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
    // A name that is taken, by a folder or anything else, is not created.
    struct stat st = {};
    if (SystemFiles::linkStatus(*path, &st))
        return ftpReply(FtpReply::FileUnavailable);
    if (!FileManager::createDirectory(*path, true) || !SystemFiles::isFolder(*path))
        return ftpReply(FtpReply::FileUnavailable);
    notifyAboutDirStructureChanges(Paths::deletingLastComponent(*path));
    return ftpReply(FtpReply::PathCreated, {ftpQuotedPath(convertDirToRelative(*path))});
}

QByteArray BISFtpConnection::startListing(bool names)
{
    if (m_transfer.direction != TransferDirection::Idle)
        return ftpReply(FtpReply::LocalError);
    bool all = false;
    const QString argument = ftpListingArgument(m_commandArgsAsSingleString, &all);
    const auto path = confinedPath(argument.isEmpty() ? m_currentDir : fullPath(argument));
    struct stat st = {};
    if (QByteArray refusal = statusOrRefusal(path, &st); !refusal.isEmpty())
        return refusal;
    const QByteArray reply
        = names ? ftpReply(FtpReply::OpeningDataConnection, {QStringLiteral("ASCII")}) : dataReply("ASCII");
    setDirection(TransferDirection::Sending);
    m_transfer.listingPending = true;
    const quint64 number = ++m_transfer.listingNumber;
    if (names && !S_ISDIR(st.st_mode)) {
        // NLST of a file lists that one name, as the client gave it.
        listingPiece(number, ftpNameLine(argument), true, false);
        return reply;
    }
    // A large folder takes long to list: it is read on a worker thread and
    // sent in pieces as they come, once the data connection is there.
    QPointer<BISFtpConnection> self(this);
    cancelListing();
    m_transfer.listingCancelled = std::make_shared<std::atomic<bool>>(false);
    auto job = std::make_shared<ListingJob>();
    job->cancelled = m_transfer.listingCancelled;
    // Each piece is handed back from the middle of the queued reading.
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
    if (number != m_transfer.listingNumber || !m_transfer.listingPending
        || m_transfer.direction != TransferDirection::Sending)
        return; // the transfer it was made for has ended
    if (failed) {
        // Part of the folder could not be read: what was sent is no whole
        // listing, and the client must not take it for one.
        m_transfer.listingPending = false;
        discardDataSocket();
        finishTransfer(true, ftpReply(FtpReply::FolderUnreadable));
        return;
    }
    if (m_transfer.phase == TransferPhase::Moving && m_dataSocket)
        m_dataSocket->writeData(text, 0);
    else
        m_transfer.queuedData += text;
    if (!last) {
        maybeStartTransfer();
        return;
    }
    m_transfer.listingPending = false;
    if (m_transfer.phase == TransferPhase::Moving) {
        if (m_dataSocket)
            m_dataSocket->disconnectAfterWriting();
        return;
    }
    if (m_transfer.queuedData.isEmpty())
        m_transfer.endsWithQueuedData = true;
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

QByteArray BISFtpConnection::dispatch_SIZE()
{
    if (m_commandArgs.isEmpty())
        return ftpReply(FtpReply::InvalidArguments);
    const auto path = confinedPath(fullFileNameFromArgs());
    if (!path)
        return ftpReply(FtpReply::FileUnavailable);
    // A client about to resume an interrupted upload asks how much arrived:
    // while what arrived is kept, that is the size given (as a server that
    // writes uploads in place would give it), and the old file is untouched.
    if (const qint64 partial = m_server->partialUploadSize(*path); partial >= 0)
        return ftpReply(FtpReply::FileStatus, {QString::number(partial)});
    struct stat st = {};
    if (!SystemFiles::status(*path, &st) || !S_ISREG(st.st_mode))
        return ftpReply(FtpReply::FileUnavailable);
    return ftpReply(FtpReply::FileStatus, {QString::number(quint64(st.st_size))});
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
