/*
 * Runs browser downloads through a platform DownloadSession and keeps two lists in the user
 * defaults: downloads in progress or failed, and finished ones. queue() adds a record and starts
 * it. startNow hands a web address to a session task tagged with the address as its description.
 * For a video watch page, it first resolves a stream address over HTTP on the main thread, then
 * replaces that video's records with records of the stream. The session callbacks find records by
 * that description, change them under m_mutex, store the lists and post a DownloadsUpdated
 * notification; one video resolves at a time and others wait in m_waitingVideos.
 */
#include "DownloadManager.h"

#include <algorithm>

#include <QCoreApplication>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QUrl>

#include "VideoPage.h"
#include "core/Directory.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "foundation/Paths.h"
#include "foundation/StandardLocations.h"
#include "foundation/ThreadHandOff.h"
#include "foundation/UserDefaults.h"

namespace {

const QString kDownloadListKey = QStringLiteral("DownloadList");
const QString kDownloadedListKey = QStringLiteral("DownloadedList");
const QString kSessionIdentifier = QStringLiteral("com.quorbel.backgroundSession");
constexpr qint64 kProgressPostMs = 100; // progress reaches the screens at most ten times a second
// Info answers beyond this size are aborted during transfer and never read past it.
constexpr qint64 kMaxVideoInfoBytes = 4 * 1024 * 1024;
// Bounds the retries when another file takes the chosen name between finding it free and moving
// into it.
constexpr int kMaxMoveAttempts = 100;
const QString kRequestLanguage = QStringLiteral("en"); // the application's only localization

// An owned pointer, so resetShared can destroy the manager before static destruction.
std::unique_ptr<DownloadManager>& sharedSlot()
{
    static std::unique_ptr<DownloadManager> manager;
    return manager;
}

// Whether two resume data continue the same transfer (offsets aside).
bool sameTransfer(const QByteArray& a, const QByteArray& b)
{
    // Resume data that can't be read counts as the same transfer only when neither can be read,
    // for example two empty ones.
    const auto first = platform::DownloadSession::readResumeData(a);
    const auto second = platform::DownloadSession::readResumeData(b);
    if (!first || !second)
        return !first && !second;
    return first->url == second->url && first->partialFile == second->partialFile
        && first->etag == second->etag && first->lastModified == second->lastModified
        && first->complete == second->complete;
}

bool isWebAddress(const QString& address)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

QList<DownloadItem> readList(const QString& key)
{
    const QByteArray data = platform::UserDefaults::standard().dataForKey(key);
    if (data.isEmpty())
        return {};
    std::optional<QList<DownloadItem>> items = DownloadItem::decodeList(data);
    // Unreadable stored data is logged and dropped, so a damaged value doesn't stop the manager
    // from starting. The next store of that list overwrites it.
    if (!items) {
        qCWarning(lcWeb) << "the stored" << key << "can't be read; it is taken as empty";
        return {};
    }
    return *items;
}

} // namespace

DownloadManager& DownloadManager::shared()
{
    std::unique_ptr<DownloadManager>& slot = sharedSlot();
    if (!slot) {
        // Made on first use on the calling thread; the constructor puts the main context on the
        // application's thread.
        slot = std::make_unique<DownloadManager>();
        // Transfers stop (and the lists are stored) while the application
        // object and its threads still exist.
        if (QCoreApplication* app = QCoreApplication::instance())
            QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { resetShared(); });
    }
    return *slot;
}

void DownloadManager::resetShared()
{
    sharedSlot().reset();
}

QString DownloadManager::downloadsUpdatedNotification()
{
    return QStringLiteral("DownloadsUpdated");
}

DownloadManager::DownloadManager(const QString& sessionFolder)
{
    // m_mainContext is the object that queued video work and network reply handlers run on. It is
    // moved to the application's thread even when the manager is made on another.
    if (QCoreApplication::instance() && m_mainContext.thread() != QCoreApplication::instance()->thread())
        m_mainContext.moveToThread(QCoreApplication::instance()->thread());
    const QString folder = sessionFolder.isEmpty() ? platform::Paths::join(
                               platform::StandardLocations::dataFolder(), QStringLiteral("backgroundSession"))
                                                   : sessionFolder;
    // The session exists before the lists are read, since removeUnnamedPartialFiles below needs
    // it.
    m_session = std::make_unique<platform::DownloadSession>(kSessionIdentifier, folder, this);
    {
        std::lock_guard lock(m_mutex);
        m_downloadList = readList(kDownloadListKey);
        m_downloadedList = readList(kDownloadedListKey);
        // Partial files no stored download names (a kill before the store)
        // would stay for ever.
        QList<QByteArray> kept;
        for (const QList<DownloadItem>* list : {&m_downloadList, &m_downloadedList}) {
            for (const DownloadItem& item : *list)
                kept.append(item.resumeData());
        }
        // Only partial files named by some stored resume data, in either list, are kept.
        m_session->removeUnnamedPartialFiles(kept);
    }
    // A download that failed for want of space would fill the disk again at
    // every start: it waits for the user.
    for (const DownloadItem& item : downloadList()) {
        if (!item.failedForSpace())
            startDownloadingItem(item);
    }
}

DownloadManager::~DownloadManager()
{
    m_session.reset(); // no callback comes after this
    std::lock_guard lock(m_mutex);
    // Progress counts held only in memory since the last store (m_listDirty) are written once
    // here.
    if (m_listDirty)
        storeDownloadList();
    // Deleted after the session, once nothing can start a new request.
    delete m_network;
}

bool DownloadManager::queue(const QString& address, const QUrl& page)
{
    // Empty and non-web addresses are refused before any record exists, so nothing is stored for
    // them.
    if (address.isEmpty())
        return false;
    if (!isWebAddress(address)) {
        qCInfo(lcWeb) << "only web addresses are downloaded; refused the scheme" << QUrl(address).scheme();
        return false;
    }
    DownloadItem item(address);
    {
        std::lock_guard lock(m_mutex);
        // The page becomes the transfer's referer; an invalid page adds none.
        if (page.isValid())
            m_referers.insert(address, page);
        // Queuing the same address twice appends a second record. Lookups by address then find the
        // first one only.
        m_downloadList.append(item);
        // Stored before the start, so the record survives a kill during the start.
        storeDownloadList();
    }
    startDownloadingItem(item);
    return true;
}

void DownloadManager::startDownloadingItem(const DownloadItem& item)
{
    startNow(item);
}

void DownloadManager::startNow(const DownloadItem& item)
{
    const QString source = item.sourceUrlString();
    std::optional<QString> videoIdentifier;
    {
        std::lock_guard lock(m_mutex);
        const qsizetype index = indexOf(m_downloadList, source);
        // A record removed meanwhile, for example by a cancel, is not started, and no update is
        // posted.
        if (index < 0)
            return;
        DownloadItem& stored = m_downloadList[index];
        const bool running = std::any_of(m_downloadTasks.cbegin(), m_downloadTasks.cend(),
            [&source](const auto& task) { return task->taskDescription() == source; });
        // An address that already has a task is left as it is; only the update is posted.
        if (!running) {
            stored.setDownloadItemStatus(DownloadItem::Running);
            stored.setErrorMessage(QString());
            stored.setFailedForSpace(false);
            if (isValidateYoutubeURL(source))
                videoIdentifier = getYoutubeVideoID(source);
            // A watch page without an identifier is handled like a plain address.
            if (videoIdentifier && videoIdentifier->isEmpty())
                videoIdentifier.reset();
            // The stored record may come from the settings, so a non-web address fails here rather
            // than reaching the session.
            if (!videoIdentifier && !isWebAddress(source)) {
                stored.setDownloadItemStatus(DownloadItem::Failed);
                stored.setErrorMessage(
                    QStringLiteral("Only web addresses (http and https) can be downloaded."));
            } else if (!videoIdentifier) {
                const QByteArray resumeData = stored.resumeData();
                // Stored resume data continues the partial transfer; without it the transfer
                // starts from the first byte.
                std::shared_ptr<platform::DownloadTask> task = resumeData.isEmpty()
                    ? m_session->downloadTaskWithUrl(QUrl(source))
                    : m_session->downloadTaskWithResumeData(resumeData);
                // The source address as description is how every callback finds its record again.
                task->setTaskDescription(source);
                task->setReferer(m_referers.value(source));
                m_downloadTasks.append(task);
                task->resume();
            }
            storeDownloadList();
        }
    }
    // Resolution starts only after the lock is released.
    if (videoIdentifier)
        downloadYoutubeVideoWithId(*videoIdentifier);
    postUpdated();
}

void DownloadManager::retryDownloadItem(const DownloadItem& item)
{
    {
        std::lock_guard lock(m_mutex);
        const qsizetype index = indexOf(m_downloadList, item.sourceUrlString());
        if (index < 0)
            return;
        DownloadItem& stored = m_downloadList[index];
        // Retry starts over: the partial transfer behind the resume data is discarded and the
        // count reset, so startNow requests the address afresh.
        m_session->discardResumeData(stored.resumeData());
        stored.setResumeData(QByteArray());
        stored.setBytesDownloaded(0);
        storeDownloadList();
    }
    startDownloadingItem(item);
}

void DownloadManager::cancelDownloadItem(const DownloadItem& item)
{
    const QString source = item.sourceUrlString();
    {
        std::lock_guard lock(m_mutex);
        // Walked backwards so removeAt doesn't skip the next element. Every task and every record
        // of the address goes, duplicates included.
        for (qsizetype i = m_downloadTasks.size() - 1; i >= 0; --i) {
            if (m_downloadTasks.at(i)->taskDescription() == source) {
                m_downloadTasks.at(i)->cancel();
                m_downloadTasks.removeAt(i);
            }
        }
        for (qsizetype i = m_downloadList.size() - 1; i >= 0; --i) {
            if (m_downloadList.at(i) == item) {
                // The resume data of each removed record is discarded with it.
                m_session->discardResumeData(m_downloadList.at(i).resumeData());
                m_downloadList.removeAt(i);
            }
        }
        storeDownloadList();
    }
    postUpdated();
}

void DownloadManager::removeDownloadedItem(const DownloadItem& item)
{
    {
        std::lock_guard lock(m_mutex);
        // removeAll compares by source address alone, so every finished record of that address
        // goes. This method doesn't touch the downloaded file.
        m_downloadedList.removeAll(item);
        storeDownloadedList();
    }
    postUpdated();
}

DownloadManager::State DownloadManager::state() const
{
    std::lock_guard lock(m_mutex);
    // One lock covers both lists and the count, so the three agree with each other.
    return State {m_downloadList, m_downloadedList, int(m_downloadTasks.size())};
}

// The caller gets a snapshot that later changes leave untouched.
QList<DownloadItem> DownloadManager::lockedCopy(const QList<DownloadItem>& list) const
{
    std::lock_guard lock(m_mutex);
    return list;
}

void DownloadManager::replaceList(
    QList<DownloadItem>& list, const QList<DownloadItem>& items, void (DownloadManager::*store)())
{
    std::lock_guard lock(m_mutex);
    // Replaced and stored under one lock, so no callback interleaves between the two.
    list = items;
    (this->*store)();
}

QList<DownloadItem> DownloadManager::downloadList() const
{
    return lockedCopy(m_downloadList);
}

void DownloadManager::setDownloadList(const QList<DownloadItem>& items)
{
    replaceList(m_downloadList, items, &DownloadManager::storeDownloadList);
}

QList<DownloadItem> DownloadManager::downloadedList() const
{
    return lockedCopy(m_downloadedList);
}

void DownloadManager::setDownloadedList(const QList<DownloadItem>& items)
{
    replaceList(m_downloadedList, items, &DownloadManager::storeDownloadedList);
}

void DownloadManager::setIdleTimeout(int milliseconds)
{
    m_session->setIdleTimeout(milliseconds);
    // Also the transfer timeout of video info requests, read atomically when each request starts
    // on the main thread.
    m_videoInfoTimeoutMs = milliseconds;
}

int DownloadManager::runningTaskCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_downloadTasks.size());
}

// Takes no lock; every caller here already holds m_mutex. The first record with the address wins.
qsizetype DownloadManager::indexOf(const QList<DownloadItem>& list, const QString& source) const
{
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (list.at(i).sourceUrlString() == source)
            return i;
    }
    return -1;
}

void DownloadManager::storeDownloadList()
{
    platform::UserDefaults::standard().setValue(kDownloadListKey, DownloadItem::encodeList(m_downloadList));
    // Every store writes the whole list, so pending in-memory progress is stored with it.
    m_listDirty = false;
}

void DownloadManager::storeDownloadedList()
{
    // The finished list has no dirty flag: each change to it is stored at once.
    platform::UserDefaults::standard().setValue(
        kDownloadedListKey, DownloadItem::encodeList(m_downloadedList));
}

void DownloadManager::postUpdated(Post post)
{
    {
        std::lock_guard lock(m_mutex);
        // A throttled post within 100 ms of the last post is dropped, while an unthrottled one
        // always goes and restarts the clock. For example, progress at 0, 40 and 120 ms posts at 0
        // and 120.
        if (post == Post::Throttled && m_sincePost.isValid() && m_sincePost.elapsed() < kProgressPostMs)
            return;
        m_sincePost.restart();
    }
    // Posted outside the lock, so observers may call state(), which takes it.
    platform::NotificationCenter::defaultCenter().post(downloadsUpdatedNotification(), this);
}

void DownloadManager::didWriteData(platform::DownloadSession*, platform::DownloadTask* task, qint64,
    qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite)
{
    {
        std::lock_guard lock(m_mutex);
        const qsizetype index = indexOf(m_downloadList, task->taskDescription());
        if (index < 0)
            return;
        DownloadItem& stored = m_downloadList[index];
        stored.setBytesDownloaded(totalBytesWritten);
        // A negative expected size is stored as 0.
        stored.setBytesTotal(qMax<qint64>(0, totalBytesExpectedToWrite));
        const QByteArray resumeData = task->resumeData();
        // A transfer that just became resumable is stored at once, so a
        // restart continues it; byte counts alone stay in memory (a resume
        // takes its offset from the partial file).
        const bool newlyResumable = !resumeData.isEmpty() && !sameTransfer(stored.resumeData(), resumeData);
        if (!resumeData.isEmpty())
            stored.setResumeData(resumeData);
        if (newlyResumable) {
            // On the disk before the transfer writes on (the session waits
            // for this call): a kill then leaves a download that continues.
            storeDownloadList();
            platform::UserDefaults::standard().synchronize();
        } else
            m_listDirty = true;
    }
    // Throttled because this runs for every chunk written.
    postUpdated(Post::Throttled);
}

bool DownloadManager::didFinishDownloadingToUrl(
    platform::DownloadSession*, platform::DownloadTask* task, const QString& location)
{
    // Answers true only when the body could not be moved and stays for a later Resume. It answers
    // false otherwise, for an unknown task too.
    const QString source = task->taskDescription();
    QString filename;
    {
        std::lock_guard lock(m_mutex);
        const qsizetype index = indexOf(m_downloadList, source);
        if (index < 0) {
            qCWarning(lcWeb) << "Can't link downloadItem to NSURLSession";
            return false;
        }
        filename = m_downloadList.at(index).filename();
    }
    QString reason;
    // The move runs without the lock, so the record is looked up again afterwards in case it was
    // cancelled meanwhile.
    const std::optional<QString> finalName = moveIntoDownloads(location, filename, source, &reason);
    if (!finalName) {
        // The body stays for "Resume"; the item fails once its transfer has
        // ended, so a "Resume" always finds it done and resumable.
        std::lock_guard lock(m_mutex);
        // The reason waits here until didCompleteWithError marks the record Failed with it.
        m_failedMoves.insert(source, reason);
        return true;
    }
    const QString destination
        = QUrl::fromLocalFile(platform::Paths::join(Directory::downloadsDirectory(), *finalName))
              .toString(QUrl::FullyEncoded);
    {
        std::lock_guard lock(m_mutex);
        const qsizetype index = indexOf(m_downloadList, source);
        if (index >= 0) {
            DownloadItem finished = m_downloadList.at(index);
            finished.setFilename(*finalName);
            finished.setDestinationUrlString(destination);
            finished.setDownloadItemStatus(DownloadItem::Finished);
            finished.setResumeData(QByteArray());
            finished.setErrorMessage(QString());
            const QFileInfo info(platform::Paths::join(Directory::downloadsDirectory(), *finalName));
            // Both counts come from the moved file on disk, so a finished record shows its real
            // size.
            finished.setBytesDownloaded(info.size());
            finished.setBytesTotal(info.size());
            // removeAll by address drops every in-progress record of this source, duplicates too,
            // before a single finished record is added.
            m_downloadList.removeAll(finished);
            storeDownloadList();
            m_downloadedList.append(finished);
            storeDownloadedList();
        }
    }
    postUpdated();
    return false;
}

std::optional<QString> DownloadManager::moveIntoDownloads(
    const QString& location, const QString& filename, const QString& source, QString* reason)
{
    const QString folder = Directory::downloadsDirectory();
    platform::Error error;
    // An empty Downloads path fails the same way as a folder that can't be created.
    if (folder.isEmpty() || !platform::FileManager::createDirectory(folder, true, &error)) {
        *reason = QStringLiteral("The Downloads folder can't be made: %1").arg(error.description);
        return std::nullopt;
    }
    // The stored name is checked again: the settings are outside input too.
    QString name = DownloadItem::safeFilename(filename);
    if (name.isEmpty())
        name = DownloadItem::filenameForSourceUrlString(source);
    // If the name found free is taken before the move, the next attempt asks again for a free
    // name.
    for (int attempt = 0; attempt < kMaxMoveAttempts; ++attempt) {
        const QString candidate = DownloadItem::uniqueFilenameInFolder(folder, name);
        if (platform::FileManager::moveItem(location, platform::Paths::join(folder, candidate), &error))
            return candidate;
        if (!error.is(platform::FileManager::FileExists))
            break; // anything but a name taken meanwhile
    }
    *reason = QStringLiteral("The file can't be moved into the Downloads folder: %1").arg(error.description);
    return std::nullopt;
}

void DownloadManager::didCompleteWithError(platform::DownloadSession*, platform::DownloadTask* task,
    const std::optional<platform::Error>& error, const QByteArray& resumeData)
{
    const QString source = task->taskDescription();
    bool changed = false;
    {
        std::lock_guard lock(m_mutex);
        // The ended task is dropped first, whatever the outcome, so runningTaskCount and a later
        // startNow no longer see it.
        m_downloadTasks.removeIf([task](const auto& t) { return t.get() == task; });
        const qsizetype index = indexOf(m_downloadList, source);
        if (!error) {
            // A body kept after a failed move: "Resume" moves it again.
            const std::optional<QString> moveFailure = m_failedMoves.contains(source)
                ? std::optional<QString>(m_failedMoves.take(source))
                : std::nullopt;
            // A success that still has resume data is one whose body stayed after a failed move.
            // After a normal success, the record has already moved to the finished list and index
            // is -1.
            if (index >= 0 && !resumeData.isEmpty()) {
                DownloadItem& stored = m_downloadList[index];
                stored.setResumeData(resumeData);
                // The move failure shows only now, once the transfer has ended.
                if (moveFailure) {
                    stored.setDownloadItemStatus(DownloadItem::Failed);
                    stored.setErrorMessage(*moveFailure);
                    changed = true;
                }
                storeDownloadList();
            }
        } else if (index < 0) {
            qCInfo(lcWeb) << "Can't link downloadItem to NSURLSession";
        } else {
            DownloadItem& stored = m_downloadList[index];
            stored.setDownloadItemStatus(DownloadItem::Failed);
            stored.setErrorMessage(error->description);
            // Only an out-of-space error sets the flag; any other error clears it, so the next
            // start of the manager runs that download again.
            stored.setFailedForSpace(error->is(platform::DownloadSession::NotEnoughSpace));
            // None: the session removed the partial file, and the resume
            // data stored as the body began names nothing any more.
            stored.setResumeData(resumeData);
            storeDownloadList();
            changed = true;
        }
    }
    // Only a status change posts here; a finished download has already posted from
    // didFinishDownloadingToUrl.
    if (changed)
        postUpdated();
}

// --- Video pages

bool DownloadManager::isValidateYoutubeURL(const QString& text)
{
    return VideoPage::isWatchPage(text);
}

std::optional<QString> DownloadManager::getYoutubeVideoID(const QString& text)
{
    // startNow treats both nullopt and an empty identifier as none.
    return VideoPage::videoIdentifier(text);
}

void DownloadManager::downloadYoutubeVideoWithId(const QString& identifier)
{
    if (QThread::currentThread() != m_mainContext.thread()) {
        // Called on any thread: a post into the main-thread context, which dies with the manager.
        platform::handOff::invokeQueued(
            &m_mainContext, [this, identifier] { downloadYoutubeVideoWithId(identifier); });
        return;
    }
    // One resolution at a time. Another identifier waits, once, in m_waitingVideos; the one being
    // resolved isn't queued again.
    if (m_resolving) {
        if (identifier != m_videoIdentifier && !m_waitingVideos.contains(identifier))
            m_waitingVideos.append(identifier);
        return;
    }
    m_videoIdentifier = identifier;
    // The el values are tried one per request until an answer yields a stream.
    m_elFields = VideoPage::elValues();
    m_resolving = true;
    startVideoInfoRequest();
}

void DownloadManager::startVideoInfoRequest()
{
    // Once the list is empty, the request goes without an el value.
    const QString el = m_elFields.isEmpty() ? QString() : m_elFields.takeFirst();
    QNetworkRequest request(VideoPage::infoRequestUrl(m_videoIdentifier, el, kRequestLanguage));
    request.setRawHeader("Accept-Language", kRequestLanguage.toLatin1());
    request.setTransferTimeout(m_videoInfoTimeoutMs.load());
    if (!m_network) {
        m_network = new QNetworkAccessManager;
        // The access manager and its replies live on the main thread, where this method also runs.
        m_network->moveToThread(m_mainContext.thread());
    }
    QNetworkReply* reply = m_network->get(request);
    // m_connection marks the current reply, and handlers of any other reply do nothing but free
    // it.
    m_connection = reply;
    m_infoTooLarge = false;
    QObject::connect(
        reply, &QNetworkReply::downloadProgress, &m_mainContext, [this, reply](qint64 received, qint64) {
            // The flag lets videoInfoFinished tell this abort from one caused by the transfer
            // timeout.
            if (received > kMaxVideoInfoBytes && reply == m_connection) {
                m_infoTooLarge = true;
                reply->abort();
            }
        });
    QObject::connect(reply, &QNetworkReply::finished, &m_mainContext, [this, reply] {
        if (reply == m_connection)
            videoInfoFinished(reply);
        // Every reply is freed, whether it is current or not.
        reply->deleteLater();
    });
}

bool DownloadManager::isRecordOfVideo(const DownloadItem& item) const
{
    const QString source = item.sourceUrlString();
    // Matches each record whose watch-page address has the identifier being resolved, duplicates
    // included.
    return isValidateYoutubeURL(source) && getYoutubeVideoID(source) == m_videoIdentifier;
}

void DownloadManager::videoInfoFinished(QNetworkReply* reply)
{
    // Cleared first, so a request started below becomes the new current reply.
    m_connection = nullptr;
    if (reply->error() == QNetworkReply::OperationCanceledError) {
        // Only two things stop the request: its size, and its transfer timeout.
        videoResolutionFailed(m_infoTooLarge
                ? QStringLiteral("The video information is too large.")
                : platform::DownloadSession::idleTimeoutDescription(m_videoInfoTimeoutMs.load()));
        return;
    }
    // An HTTP error status still has its body parsed; only a failure without any HTTP status ends
    // here.
    if (reply->error() != QNetworkReply::NoError
        && !reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()) {
        videoResolutionFailed(reply->errorString());
        return;
    }
    const std::optional<QString> stream = VideoPage::streamUrlFromAnswer(
        reply->read(kMaxVideoInfoBytes), VideoPage::preferredVideoQualities());
    if (!stream) {
        // With no stream, the next el value is tried, and the failure is reported only after the
        // last one.
        if (!m_elFields.isEmpty()) {
            startVideoInfoRequest();
            return;
        }
        videoResolutionFailed(QStringLiteral("No playable video stream."));
        return;
    }
    QList<DownloadItem> started;
    {
        std::lock_guard lock(m_mutex);
        for (DownloadItem& item : m_downloadList) {
            if (!isRecordOfVideo(item))
                continue;
            // Each record of the video becomes a fresh record for the stream address with a free
            // file name based on its old one. Status, counts and resume data start over, and the
            // new address no longer matches isRecordOfVideo.
            item = DownloadItem(*stream, item.filename());
            started.append(item);
        }
        storeDownloadList();
    }
    // Started outside the lock, since startNow takes it again.
    for (const DownloadItem& item : std::as_const(started))
        startDownloadingItem(item);
    postUpdated();
    // Called last, after the records are updated, so the next waiting video starts only then.
    videoResolutionEnded();
}

void DownloadManager::videoResolutionFailed(const QString& message)
{
    {
        std::lock_guard lock(m_mutex);
        for (DownloadItem& item : m_downloadList) {
            if (!isRecordOfVideo(item))
                continue;
            // Every record of the video fails with the same message.
            item.setDownloadItemStatus(DownloadItem::Failed);
            item.setErrorMessage(message);
        }
        storeDownloadList();
    }
    postUpdated();
    videoResolutionEnded();
}

void DownloadManager::videoResolutionEnded()
{
    m_resolving = false;
    // The oldest waiting identifier starts its own resolution at once.
    if (!m_waitingVideos.isEmpty())
        downloadYoutubeVideoWithId(m_waitingVideos.takeFirst());
}
