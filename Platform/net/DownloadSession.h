#pragma once

#include <atomic>
#include <memory>
#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

#include "foundation/Error.h"
#include "foundation/Locked.h"

class QNetworkCookie;
class QThread;

namespace platform {

class DownloadSession;
class DownloadSessionWorker;

// One transfer of a DownloadSession. Its accessors are safe from any thread.
class DownloadTask
{
public:
    quint64 taskIdentifier() const { return m_identifier; }
    // The address the task was made for; redirects never change it.
    QUrl originalUrl() const { return m_originalUrl; }
    // The address of the request now running (after redirects).
    QUrl currentUrl() const { return m_currentUrl.get(); }
    // A text of the caller's, set before resume().
    QString taskDescription() const { return m_description.get(); }
    void setTaskDescription(const QString& description) { m_description.set(description); }
    // The page the download was started from, set before resume(); it goes
    // as Referer the way browsers send it by default (the whole address to
    // the same origin, the origin alone to another, nothing from https to
    // http).
    QUrl referer() const { return m_referer.get(); }
    void setReferer(const QUrl& page) { m_referer.set(page); }
    qint64 countOfBytesReceived() const { return m_received.load(); }
    qint64 countOfBytesExpectedToReceive() const { return m_expected.load(); } // -1 unknown
    // What resumes this transfer in a later task or process; empty until the
    // server has named a validator (ETag or Last-Modified) for the body.
    QByteArray resumeData() const { return m_resumeData.get(); }

    void resume();
    // Stops the transfer; the delegate hears a cancellation and the partial
    // file is removed.
    void cancel();

private:
    friend class DownloadSession;
    friend class DownloadSessionWorker;
    DownloadTask(DownloadSession* session, quint64 identifier, const QUrl& url, const QByteArray& resumeData);

    DownloadSession* m_session;
    std::weak_ptr<DownloadTask> m_self;
    const quint64 m_identifier;
    const QUrl m_originalUrl;
    const QByteArray m_startResumeData;
    Locked<QUrl> m_currentUrl;
    Locked<QString> m_description;
    Locked<QUrl> m_referer;
    Locked<QByteArray> m_resumeData;
    std::atomic<qint64> m_received {0};
    std::atomic<qint64> m_expected {-1};
    std::atomic<bool> m_started {false};
};

// Told of a session's transfers, always on the session's own thread (its
// delegate queue), one call at a time.
class DownloadSessionDelegate
{
public:
    virtual ~DownloadSessionDelegate() = default;
    // Progress, at most every few tens of milliseconds and once at the end.
    virtual void didWriteData(DownloadSession* session, DownloadTask* task, qint64 bytesWritten,
        qint64 totalBytesWritten, qint64 totalBytesExpectedToWrite)
    {
    }
    // The whole body is in the file at `location`. Return true to keep the
    // file there (it then stays the task's partial file, resumable as a
    // completed body); otherwise the session removes it after the call.
    virtual bool didFinishDownloadingToUrl(
        DownloadSession* session, DownloadTask* task, const QString& location)
    {
        return false;
    }
    // Every task ends here: after didFinishDownloadingToUrl without an error,
    // else with the error and, when the transfer can be continued, its
    // resume data.
    virtual void didCompleteWithError(DownloadSession* session, DownloadTask* task,
        const std::optional<Error>& error, const QByteArray& resumeData)
    {
    }
};

// A transfer session in the background: a worker on a thread of its own
// streams each body (read on a connection of its own, see UploadConnection)
// into a partial file in the session's folder, a bounded piece at a time. A
// body that does not end as its framing says (a short body, a chunk size that
// is no number, a length given twice or wrongly) fails, with the reason. A
// failed transfer's resume data (address, partial file, offset, validators)
// continues it with Range and If-Range, also in a later process; a server
// that answers the whole body again, or a changed body (a 206 whose ETag,
// else Last-Modified, is not the one sent), starts it from byte 0, so two
// versions are never spliced. A body whose announced length is larger than
// the free space fails before it is written. Only http and https are fetched.
class DownloadSession
{
public:
    enum ErrorCode : int {
        Cancelled = -999,
        BadUrl = -1000,
        UnsupportedUrl = -1002,
        TimedOut = -1001,
        NetworkFailure = -1005,
        HttpError = -1011,
        IncompleteBody = -1017,
        CannotWriteFile = -3003,
        // The disk has no room for the body (announced, or found while
        // writing); the partial file stays for a resume.
        NotEnoughSpace = -3004,
    };
    static QString errorDomain(); // "DownloadSession"
    // What the user is told when a server has sent nothing for `milliseconds`.
    static QString idleTimeoutDescription(int milliseconds);
    // What the user is told when an announced body is larger than the free space.
    static QString notEnoughSpaceDescription(qint64 needed, qint64 available);
    // A transfer that receives nothing for this long (before or after the
    // headers) fails, keeping its body for a resume.
    static constexpr int kDefaultIdleTimeoutMs = 60 * 1000;

    // Partial files live in <folder>; it is created when missing.
    DownloadSession(const QString& identifier, const QString& folder, DownloadSessionDelegate* delegate);
    // Stops every transfer without telling the delegate; partial files stay
    // for resume data handed out earlier.
    ~DownloadSession();
    DownloadSession(const DownloadSession&) = delete;
    DownloadSession& operator=(const DownloadSession&) = delete;

    QString identifier() const { return m_identifier; }
    QString folder() const { return m_folder; }
    int idleTimeout() const { return m_idleTimeoutMs.load(); }
    // Takes effect from the next byte or request of each transfer.
    void setIdleTimeout(int milliseconds) { m_idleTimeoutMs = milliseconds; }

    // The cookies the session's requests carry: a browser's, kept in step
    // by its caller. Safe from any thread.
    void setCookie(const QNetworkCookie& cookie);
    void removeCookie(const QNetworkCookie& cookie);

    std::shared_ptr<DownloadTask> downloadTaskWithUrl(const QUrl& url);
    // A task continuing the transfer that `resumeData` describes. Resume data
    // that can't be read makes a task that fails at once.
    std::shared_ptr<DownloadTask> downloadTaskWithResumeData(const QByteArray& resumeData);

    // Removes the partial files of the session's folder that none of
    // `keptResumeData` names: what a process killed before it stored its
    // transfer left. Call before any transfer starts; answers how many went.
    int removeUnnamedPartialFiles(const QList<QByteArray>& keptResumeData);
    // Removes the partial file that `resumeData` names (when it lies in this
    // session's folder); used when a transfer is given up for good.
    void discardResumeData(const QByteArray& resumeData);

    // A "Content-Range: bytes <first>-<last>/<total>" value, numbers checked
    // (last >= first, last < total); "*" for the total gives -1, and the
    // "bytes */<total>" form of a 416 answer gives first and last -1.
    struct ContentRange
    {
        qint64 first = -1;
        qint64 last = -1;
        qint64 total = -1;
    };
    static std::optional<ContentRange> parseContentRange(const QByteArray& value);

    struct ResumeState
    {
        QUrl url; // the address to continue from (after redirects)
        QString partialFile; // a name inside the session's folder
        qint64 offset = 0;
        QByteArray etag;
        QByteArray lastModified;
        bool complete = false; // the whole body is in the partial file
    };
    // nullopt for data that isn't resume data of this kind or names a file
    // outside the session's folder.
    static std::optional<ResumeState> readResumeData(const QByteArray& data);
    static QByteArray makeResumeData(const ResumeState& state);

private:
    friend class DownloadTask;
    void start(const std::shared_ptr<DownloadTask>& task);
    void cancel(quint64 identifier);

    const QString m_identifier;
    const QString m_folder;
    std::unique_ptr<QThread> m_thread;
    DownloadSessionWorker* m_worker = nullptr;
    std::atomic<quint64> m_nextIdentifier {1};
    std::atomic<int> m_idleTimeoutMs {kDefaultIdleTimeoutMs};
};

inline QString errorDomainOf(DownloadSession::ErrorCode)
{
    return DownloadSession::errorDomain();
}

} // namespace platform
