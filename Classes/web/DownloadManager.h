#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>

#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "DownloadItem.h"
#include "net/DownloadSession.h"

class QNetworkAccessManager;
class QNetworkReply;

// Runs the browser's downloads: each address becomes a DownloadItem record
// run as a task of one background session. The unfinished records
// ("DownloadList") and the finished ones ("DownloadedList") are kept in
// memory under one lock and stored in the user defaults on every status
// change and when a transfer becomes resumable; a finished file is
// moved into the Downloads folder under a name free at that moment. Watch
// pages of the video site are first resolved to their best playable stream.
// "DownloadsUpdated" (object: the manager) tells of every change, at most ten
// times a second during progress, on the thread that made the change.
class DownloadManager : public platform::DownloadSessionDelegate
{
public:
    static DownloadManager& shared();
    // Forgets the shared manager, stopping its transfers (tests).
    static void resetShared();

    // Restarts every unfinished record, failed ones included (but those that
    // failed for want of disk space), from its resume data when it has some. Partial files go to
    // `sessionFolder` (default: the application's data folder).
    explicit DownloadManager(const QString& sessionFolder = QString());
    ~DownloadManager() override;
    DownloadManager(const DownloadManager&) = delete;
    DownloadManager& operator=(const DownloadManager&) = delete;

    static QString downloadsUpdatedNotification(); // "DownloadsUpdated"

    // Queues an http or https address and answers true; anything else (or an
    // empty text) is ignored and answers false. `page`: the page it was found on, sent as Referer by this
    // process's transfers of it (the browser's cookies go with every
    // transfer, through the session).
    bool queue(const QString& address, const QUrl& page = QUrl());
    // Starts the stored record with the same address (new, failed or
    // running elsewhere): from its resume data when it has some.
    void startDownloadingItem(const DownloadItem& item);
    // Starts the stored record over from byte 0 ("Retry"): its resume data
    // and partial file are dropped first.
    void retryDownloadItem(const DownloadItem& item);
    // Stops the record's transfer and drops it (every record of its address).
    void cancelDownloadItem(const DownloadItem& item);
    // Drops a finished record (every one of its address) from "DownloadedList".
    void removeDownloadedItem(const DownloadItem& item);

    // Both lists and the number of running transfers, read as one state.
    struct State
    {
        QList<DownloadItem> downloadList;
        QList<DownloadItem> downloadedList;
        int runningTasks = 0;
    };
    State state() const;

    QList<DownloadItem> downloadList() const;
    void setDownloadList(const QList<DownloadItem>& items);
    QList<DownloadItem> downloadedList() const;
    void setDownloadedList(const QList<DownloadItem>& items);

    platform::DownloadSession& backgroundSession() { return *m_session; }
    // How long a transfer or a video look-up may receive nothing before it
    // fails (default 60 s).
    void setIdleTimeout(int milliseconds);
    int runningTaskCount() const;

    // Video pages (see VideoPage).
    static bool isValidateYoutubeURL(const QString& text);
    static std::optional<QString> getYoutubeVideoID(const QString& text);
    // Asks the information service for the identifier's streams (on the
    // main thread); ignored while the same identifier is being resolved or
    // waits. Look-ups run one at a time, in the order asked, and each ends
    // with its records started or failed.
    void downloadYoutubeVideoWithId(const QString& identifier);

    // Session callbacks (the session's thread).
    void didWriteData(platform::DownloadSession* session, platform::DownloadTask* task, qint64 bytesWritten,
        qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite) override;
    bool didFinishDownloadingToUrl(
        platform::DownloadSession* session, platform::DownloadTask* task, const QString& location) override;
    void didCompleteWithError(platform::DownloadSession* session, platform::DownloadTask* task,
        const std::optional<platform::Error>& error, const QByteArray& resumeData) override;

private:
    enum class Post { Now, Throttled };
    void startNow(const DownloadItem& item);
    qsizetype indexOf(const QList<DownloadItem>& list, const QString& source) const;
    void storeDownloadList();
    void storeDownloadedList();
    // One of the two lists, read or replaced (and stored) under the lock.
    QList<DownloadItem> lockedCopy(const QList<DownloadItem>& list) const;
    void replaceList(
        QList<DownloadItem>& list, const QList<DownloadItem>& items, void (DownloadManager::*store)());
    void postUpdated(Post post = Post::Now);
    // Moves a finished body into the Downloads folder; the final name, or
    // nullopt with the reason.
    std::optional<QString> moveIntoDownloads(
        const QString& location, const QString& filename, const QString& source, QString* reason);

    void startVideoInfoRequest();
    void videoInfoFinished(QNetworkReply* reply);
    void videoResolutionFailed(const QString& message);
    void videoResolutionEnded();
    bool isRecordOfVideo(const DownloadItem& item) const;

    mutable std::recursive_mutex m_mutex;
    QList<DownloadItem> m_downloadList;
    QList<DownloadItem> m_downloadedList;
    QList<std::shared_ptr<platform::DownloadTask>> m_downloadTasks;
    // Why a finished body could not be moved, by address, until its transfer
    // has ended with what "Resume" needs.
    QHash<QString, QString> m_failedMoves;
    QHash<QString, QUrl> m_referers; // by address, for this process
    bool m_listDirty = false;
    QElapsedTimer m_sincePost;
    std::unique_ptr<platform::DownloadSession> m_session;

    // Video resolution: main thread only.
    QObject m_mainContext; // lives on the main thread; main-thread work dies with it
    QNetworkAccessManager* m_network = nullptr;
    QPointer<QNetworkReply> m_connection;
    QString m_videoIdentifier;
    QList<QString> m_elFields;
    QList<QString> m_waitingVideos; // identifiers asked while another resolves
    bool m_resolving = false;
    bool m_infoTooLarge = false; // the running request was stopped for its size
    std::atomic<int> m_videoInfoTimeoutMs {platform::DownloadSession::kDefaultIdleTimeoutMs};
};
