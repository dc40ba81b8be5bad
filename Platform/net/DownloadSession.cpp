#include "DownloadSession.h"

#include <algorithm>
#include <vector>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QVariantMap>

#include "foundation/FileManager.h"
#include "foundation/KeyedArchive.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"

namespace platform {

namespace {

const QString kResumeClass = QStringLiteral("DownloadResumeData");
constexpr qint64 kPieceBytes = 256 * 1024; // largest piece taken from the reply at once
constexpr qint64 kProgressIntervalMs = 50;
constexpr int kMaxRedirects = 10;

bool isFetchable(const QUrl& url)
{
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// A non-negative decimal number of digits only; nullopt past 64 bits.
std::optional<qint64> decimal(const QByteArray& text)
{
    if (text.isEmpty()
        || !std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

bool readContentRange(const QByteArray& value, qint64* first, qint64* total)
{
    const std::optional<DownloadSession::ContentRange> range = DownloadSession::parseContentRange(value);
    if (!range)
        return false;
    *first = range->first;
    *total = range->total;
    return true;
}

// The Referer a browser sends by default (strict-origin-when-cross-origin):
// the page's address without fragment and credentials to its own origin, its
// origin alone to another, nothing from https to anything less.
QByteArray refererFor(const QUrl& page, const QUrl& target)
{
    if (!page.isValid() || !isFetchable(page))
        return {};
    if (page.scheme().toLower() == QLatin1String("https")
        && target.scheme().toLower() != QLatin1String("https"))
        return {};
    const bool sameOrigin = page.scheme().compare(target.scheme(), Qt::CaseInsensitive) == 0
        && page.host().compare(target.host(), Qt::CaseInsensitive) == 0
        && page.port(page.scheme() == QLatin1String("https") ? 443 : 80)
            == target.port(target.scheme() == QLatin1String("https") ? 443 : 80);
    const QUrl::FormattingOptions strip = QUrl::RemoveUserInfo | QUrl::RemoveFragment;
    if (sameOrigin)
        return page.toEncoded(strip);
    return page.toEncoded(strip | QUrl::RemovePath | QUrl::RemoveQuery) + '/';
}

Error makeError(int code, const QString& description)
{
    return Error {DownloadSession::errorDomain(), code, description};
}

} // namespace

// Lives on the session's thread; every member runs there.
class DownloadSessionWorker : public QObject
{
public:
    DownloadSessionWorker(DownloadSession* session, DownloadSessionDelegate* delegate)
        : m_session(session)
        , m_delegate(delegate)
    {
    }

    void start(const std::shared_ptr<DownloadTask>& task);
    void cancel(quint64 identifier);
    void shutDown();
    void setCookie(const QNetworkCookie& cookie, bool present);

private:
    struct Transfer
    {
        std::shared_ptr<DownloadTask> task;
        QPointer<QNetworkReply> reply;
        QFile file;
        QString partialName;
        QUrl url;
        qint64 offset = 0; // bytes kept in the file when the request was sent
        qint64 written = 0; // bytes in the file now
        qint64 expected = -1;
        qint64 reported = 0;
        QByteArray etag;
        QByteArray lastModified;
        bool headersChecked = false;
        bool restartedAtZero = false;
        int redirects = 0;
        QElapsedTimer sinceProgress;
        QTimer idle; // restarted by every byte; fires when the server went quiet
    };

    QNetworkAccessManager* network();
    QString partialPath(const QString& name) const { return Paths::join(m_session->folder(), name); }
    void send(Transfer* transfer);
    void armIdleTimer(Transfer* transfer);
    void wentIdle(Transfer* transfer);
    bool checkHeaders(Transfer* transfer);
    void restartAtZero(Transfer* transfer);
    void followRedirect(Transfer* transfer, const QUrl& location);
    void readBody(Transfer* transfer);
    void finished(Transfer* transfer);
    void reportProgress(Transfer* transfer, bool force);
    void fail(Transfer* transfer, const Error& error, bool keepPartial);
    void succeed(Transfer* transfer);
    void updateResumeData(Transfer* transfer, bool complete = false);
    void complete(Transfer* transfer, const std::optional<Error>& error, const QByteArray& resumeData);
    void detach(Transfer* transfer);

    DownloadSession* m_session;
    DownloadSessionDelegate* m_delegate;
    QNetworkAccessManager* m_network = nullptr;
    QNetworkCookieJar* m_cookies = nullptr; // the manager's, made with it
    QHash<quint64, Transfer*> m_transfers;
    std::vector<char> m_piece;
    bool m_shuttingDown = false;
};

QNetworkAccessManager* DownloadSessionWorker::network()
{
    if (!m_network) {
        m_network = new QNetworkAccessManager(this);
        // Redirects are followed here, one request at a time: Qt's own
        // following can leave a redirect's headers on the final body.
        m_network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
        m_network->setAutoDeleteReplies(false);
        m_cookies = new QNetworkCookieJar(m_network);
        m_network->setCookieJar(m_cookies);
    }
    return m_network;
}

void DownloadSessionWorker::setCookie(const QNetworkCookie& cookie, bool present)
{
    network();
    if (present)
        m_cookies->insertCookie(cookie);
    else
        m_cookies->deleteCookie(cookie);
}

void DownloadSessionWorker::start(const std::shared_ptr<DownloadTask>& task)
{
    if (m_shuttingDown || m_transfers.contains(task->taskIdentifier()))
        return;
    auto* transfer = new Transfer;
    transfer->task = task;
    transfer->idle.setSingleShot(true);
    const quint64 id = task->taskIdentifier();
    QObject::connect(&transfer->idle, &QTimer::timeout, this, [this, id] {
        if (Transfer* t = m_transfers.value(id))
            wentIdle(t);
    });
    m_transfers.insert(task->taskIdentifier(), transfer);
    if (!task->m_startResumeData.isEmpty()) {
        const std::optional<DownloadSession::ResumeState> state
            = DownloadSession::readResumeData(task->m_startResumeData);
        if (!state) {
            fail(transfer,
                makeError(DownloadSession::BadUrl, QStringLiteral("The download can't be resumed.")), false);
            return;
        }
        transfer->partialName = state->partialFile;
        transfer->url = state->url;
        transfer->etag = state->etag;
        transfer->lastModified = state->lastModified;
        const QFileInfo partial(partialPath(state->partialFile));
        const qint64 size = partial.exists() && partial.isFile() && !partial.isSymLink() ? partial.size() : 0;
        if (state->complete && size == state->offset) {
            transfer->written = size;
            transfer->expected = size;
            succeed(transfer);
            return;
        }
        transfer->offset = size;
        transfer->written = size;
    } else {
        transfer->partialName = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
        transfer->url = task->originalUrl();
    }
    task->m_currentUrl.set(transfer->url);
    if (!isFetchable(transfer->url)) {
        fail(transfer,
            makeError(DownloadSession::UnsupportedUrl,
                QStringLiteral("Only web addresses (http and https) can be downloaded.")),
            false);
        return;
    }
    if (!FileManager::createDirectory(m_session->folder(), true)) {
        fail(transfer,
            makeError(
                DownloadSession::CannotWriteFile, QStringLiteral("The download folder can't be created.")),
            false);
        return;
    }
    send(transfer);
}

void DownloadSessionWorker::send(Transfer* transfer)
{
    if (transfer->offset > 0 && transfer->etag.isEmpty() && transfer->lastModified.isEmpty())
        transfer->offset = 0; // nothing proves the rest belongs to the same body
    QNetworkRequest request(transfer->url);
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Ranges count the bytes as stored; no transparent decompression.
    request.setRawHeader("Accept-Encoding", "identity");
    if (const QByteArray referer = refererFor(transfer->task->referer(), transfer->url); !referer.isEmpty())
        request.setRawHeader("Referer", referer);
    if (transfer->offset > 0) {
        request.setRawHeader("Range", "bytes=" + QByteArray::number(transfer->offset) + '-');
        const bool strongEtag = !transfer->etag.isEmpty() && !transfer->etag.startsWith("W/");
        request.setRawHeader("If-Range", strongEtag ? transfer->etag : transfer->lastModified);
    }
    transfer->headersChecked = false;
    QNetworkReply* reply = network()->get(request);
    reply->setReadBufferSize(DownloadSession::kBufferBytes);
    transfer->reply = reply;
    transfer->sinceProgress.start();
    armIdleTimer(transfer);
    const quint64 id = transfer->task->taskIdentifier();
    QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [this, id, reply] {
        Transfer* t = m_transfers.value(id);
        if (t && t->reply == reply)
            armIdleTimer(t);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, this, [this, id, reply] {
        Transfer* t = m_transfers.value(id);
        if (t && t->reply == reply) {
            armIdleTimer(t);
            readBody(t);
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, this, [this, id, reply] {
        Transfer* t = m_transfers.value(id);
        if (t && t->reply == reply)
            finished(t);
        reply->deleteLater();
    });
}

void DownloadSessionWorker::armIdleTimer(Transfer* transfer)
{
    transfer->idle.start(m_session->idleTimeout());
}

void DownloadSessionWorker::wentIdle(Transfer* transfer)
{
    fail(transfer,
        makeError(
            DownloadSession::TimedOut, DownloadSession::idleTimeoutDescription(m_session->idleTimeout())),
        true);
}

// Decides where the body goes once the status is known. False when the
// transfer ended or was sent again.
bool DownloadSessionWorker::checkHeaders(Transfer* transfer)
{
    if (transfer->headersChecked)
        return true;
    QNetworkReply* reply = transfer->reply;
    const QVariant statusValue = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!statusValue.isValid())
        return false; // no answer yet (or a network failure, reported when finished)
    transfer->headersChecked = true;
    const int status = statusValue.toInt();
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
        followRedirect(transfer, reply->url().resolved(QUrl::fromEncoded(reply->rawHeader("Location"))));
        return false;
    }
    if (status == 416 && transfer->offset > 0) {
        qint64 first = 0;
        qint64 total = -1;
        if (readContentRange(reply->rawHeader("Content-Range"), &first, &total)
            && total == transfer->offset) {
            // The partial file already holds the whole body.
            transfer->written = transfer->offset;
            transfer->expected = total;
            succeed(transfer);
            return false;
        }
        restartAtZero(transfer);
        return false;
    }
    if (status < 200 || status > 299) {
        const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
        fail(transfer,
            makeError(DownloadSession::HttpError,
                QStringLiteral("The server answered %1 %2.").arg(status).arg(reason).trimmed()),
            transfer->offset > 0);
        return false;
    }
    const QByteArray etag = reply->rawHeader("ETag");
    const QByteArray lastModified = reply->rawHeader("Last-Modified");
    bool append = false;
    if (status == 206) {
        qint64 first = -1;
        qint64 total = -1;
        if (transfer->offset == 0 || !readContentRange(reply->rawHeader("Content-Range"), &first, &total)
            || first != transfer->offset) {
            restartAtZero(transfer);
            return false;
        }
        append = true;
        transfer->expected = total;
    } else {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        transfer->expected = length.isValid() ? length.toLongLong() : -1;
    }
    if (!append || !etag.isEmpty() || !lastModified.isEmpty()) {
        transfer->etag = etag;
        transfer->lastModified = lastModified;
    }
    transfer->file.setFileName(partialPath(transfer->partialName));
    const QIODevice::OpenMode mode
        = QIODevice::WriteOnly | QIODevice::Unbuffered | (append ? QIODevice::Append : QIODevice::Truncate);
    if (!transfer->file.open(mode)) {
        fail(transfer,
            makeError(DownloadSession::CannotWriteFile,
                QStringLiteral("The download can't be written: %1").arg(transfer->file.errorString())),
            false);
        return false;
    }
    transfer->offset = append ? transfer->offset : 0;
    transfer->written = transfer->offset;
    transfer->task->m_received = transfer->written;
    transfer->task->m_expected = transfer->expected;
    updateResumeData(transfer);
    return true;
}

void DownloadSessionWorker::followRedirect(Transfer* transfer, const QUrl& location)
{
    const bool downgrade = transfer->url.scheme().toLower() == QLatin1String("https")
        && location.scheme().toLower() != QLatin1String("https");
    if (++transfer->redirects > kMaxRedirects || !isFetchable(location) || downgrade) {
        fail(transfer,
            makeError(
                DownloadSession::HttpError, QStringLiteral("The server redirected the download wrongly.")),
            false);
        return;
    }
    QNetworkReply* old = transfer->reply;
    transfer->reply = nullptr;
    if (old)
        old->abort();
    transfer->url = location;
    transfer->task->m_currentUrl.set(location);
    send(transfer);
}

void DownloadSessionWorker::restartAtZero(Transfer* transfer)
{
    QNetworkReply* old = transfer->reply;
    transfer->reply = nullptr;
    if (old)
        old->abort();
    if (transfer->restartedAtZero) {
        fail(transfer,
            makeError(
                DownloadSession::HttpError, QStringLiteral("The server answered the range request wrongly.")),
            false);
        return;
    }
    transfer->restartedAtZero = true;
    transfer->offset = 0;
    transfer->etag.clear();
    transfer->lastModified.clear();
    QFile::remove(partialPath(transfer->partialName));
    send(transfer);
}

void DownloadSessionWorker::readBody(Transfer* transfer)
{
    if (!checkHeaders(transfer))
        return;
    QNetworkReply* reply = transfer->reply;
    if (m_piece.empty())
        m_piece.resize(kPieceBytes);
    while (reply->bytesAvailable() > 0) {
        const qint64 n = reply->read(m_piece.data(), qint64(m_piece.size()));
        if (n <= 0)
            break;
        // A short write (a disk that just filled up) sets no error; writing
        // the rest again gets the system's reason.
        for (qint64 done = 0; done < n;) {
            const qint64 w = transfer->file.write(m_piece.data() + done, n - done);
            if (w <= 0) {
                fail(transfer,
                    makeError(DownloadSession::CannotWriteFile,
                        QStringLiteral("The download can't be written: %1")
                            .arg(transfer->file.errorString())),
                    true);
                return;
            }
            done += w;
            transfer->written += w;
        }
    }
    transfer->task->m_received = transfer->written;
    reportProgress(transfer, false);
}

void DownloadSessionWorker::reportProgress(Transfer* transfer, bool force)
{
    if (transfer->written == transfer->reported && !force)
        return;
    if (!force && transfer->sinceProgress.elapsed() < kProgressIntervalMs)
        return;
    transfer->sinceProgress.restart();
    updateResumeData(transfer);
    const qint64 step = transfer->written - transfer->reported;
    transfer->reported = transfer->written;
    if (m_delegate && !m_shuttingDown)
        m_delegate->didWriteData(
            m_session, transfer->task.get(), step, transfer->written, transfer->expected);
}

void DownloadSessionWorker::finished(Transfer* transfer)
{
    QNetworkReply* reply = transfer->reply;
    const quint64 id = transfer->task->taskIdentifier();
    // Whether the transfer still runs on this reply: checking the headers and
    // reading may end it (and delete it) or send it again.
    auto stillCurrent = [this, id, transfer, reply] {
        return m_transfers.value(id) == transfer && transfer->reply == reply;
    };
    if (!transfer->headersChecked && !checkHeaders(transfer)) {
        if (stillCurrent())
            fail(transfer, makeError(DownloadSession::NetworkFailure, reply->errorString()),
                transfer->offset > 0);
        return;
    }
    readBody(transfer);
    if (!stillCurrent())
        return;
    if (reply->error() != QNetworkReply::NoError) {
        fail(transfer, makeError(DownloadSession::NetworkFailure, reply->errorString()), true);
        return;
    }
    // The announced length decides whether the body is whole (Qt may send a
    // GET again after a closed connection and report a short body as done).
    if (reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() == 206) {
        qint64 first = -1;
        qint64 total = -1;
        if (readContentRange(reply->rawHeader("Content-Range"), &first, &total))
            transfer->expected = total;
    } else {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        transfer->expected = length.isValid() ? length.toLongLong() : -1;
    }
    transfer->task->m_expected = transfer->expected;
    if (transfer->expected >= 0 && transfer->written != transfer->expected) {
        fail(transfer,
            makeError(DownloadSession::IncompleteBody,
                QStringLiteral("The connection was closed after %1 of %2 bytes.")
                    .arg(transfer->written)
                    .arg(transfer->expected)),
            true);
        return;
    }
    succeed(transfer);
}

void DownloadSessionWorker::updateResumeData(Transfer* transfer, bool complete)
{
    QByteArray data;
    if (!transfer->etag.isEmpty() || !transfer->lastModified.isEmpty() || complete) {
        data = DownloadSession::makeResumeData({transfer->url, transfer->partialName, transfer->written,
            transfer->etag, transfer->lastModified, complete});
    }
    transfer->task->m_resumeData.set(data);
}

void DownloadSessionWorker::fail(Transfer* transfer, const Error& error, bool keepPartial)
{
    detach(transfer);
    transfer->file.close();
    QByteArray resumeData;
    if (keepPartial && transfer->written > 0
        && (!transfer->etag.isEmpty() || !transfer->lastModified.isEmpty())) {
        updateResumeData(transfer);
        resumeData = transfer->task->resumeData();
    } else if (!transfer->partialName.isEmpty()) {
        QFile::remove(partialPath(transfer->partialName));
    }
    complete(transfer, error, resumeData);
}

void DownloadSessionWorker::succeed(Transfer* transfer)
{
    detach(transfer);
    reportProgress(transfer, true);
    transfer->file.close();
    const QString path = partialPath(transfer->partialName);
    const bool keep = m_delegate && !m_shuttingDown
        && m_delegate->didFinishDownloadingToUrl(m_session, transfer->task.get(), path);
    if (keep)
        updateResumeData(transfer, true);
    else
        QFile::remove(path);
    complete(transfer, std::nullopt, keep ? transfer->task->resumeData() : QByteArray());
}

void DownloadSessionWorker::detach(Transfer* transfer)
{
    transfer->idle.stop();
    if (QNetworkReply* reply = transfer->reply) {
        transfer->reply = nullptr;
        QObject::disconnect(reply, nullptr, this, nullptr);
        if (reply->isRunning() && reply->error() == QNetworkReply::NoError)
            reply->abort();
        else if (reply->isRunning())
            reply->close(); // already failed: abort() would report a second error
        reply->deleteLater();
    }
}

void DownloadSessionWorker::complete(
    Transfer* transfer, const std::optional<Error>& error, const QByteArray& resumeData)
{
    m_transfers.remove(transfer->task->taskIdentifier());
    std::unique_ptr<Transfer> owned(transfer);
    if (error)
        qCInfo(lcWeb) << "download" << transfer->task->taskIdentifier() << "failed:" << error->description;
    if (m_delegate && !m_shuttingDown)
        m_delegate->didCompleteWithError(m_session, transfer->task.get(), error, resumeData);
}

void DownloadSessionWorker::cancel(quint64 identifier)
{
    Transfer* transfer = m_transfers.value(identifier);
    if (!transfer)
        return;
    detach(transfer);
    transfer->file.close();
    QFile::remove(partialPath(transfer->partialName));
    complete(transfer, makeError(DownloadSession::Cancelled, QStringLiteral("cancelled")), QByteArray());
}

void DownloadSessionWorker::shutDown()
{
    m_shuttingDown = true;
    for (Transfer* transfer : std::as_const(m_transfers)) {
        detach(transfer);
        transfer->file.close();
        delete transfer;
    }
    m_transfers.clear();
    delete m_network;
    m_network = nullptr;
    m_cookies = nullptr;
}

// --- DownloadTask

DownloadTask::DownloadTask(
    DownloadSession* session, quint64 identifier, const QUrl& url, const QByteArray& resumeData)
    : m_session(session)
    , m_identifier(identifier)
    , m_originalUrl(url)
    , m_startResumeData(resumeData)
    , m_currentUrl(url)
{
}

void DownloadTask::resume()
{
    if (m_started.exchange(true))
        return;
    m_session->start(std::shared_ptr<DownloadTask>(m_self));
}

void DownloadTask::cancel()
{
    m_session->cancel(m_identifier);
}

// --- DownloadSession

QString DownloadSession::errorDomain()
{
    return QStringLiteral("DownloadSession");
}

DownloadSession::DownloadSession(
    const QString& identifier, const QString& folder, DownloadSessionDelegate* delegate)
    : m_identifier(identifier)
    , m_folder(folder)
    , m_thread(std::make_unique<QThread>())
{
    m_thread->setObjectName(identifier);
    m_worker = new DownloadSessionWorker(this, delegate);
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
}

DownloadSession::~DownloadSession()
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->shutDown(); }, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

QString DownloadSession::idleTimeoutDescription(int milliseconds)
{
    const QString span = milliseconds % 1000 == 0 ? QString::number(milliseconds / 1000)
                                                  : QString::number(milliseconds / 1000.0, 'f', 1);
    return QStringLiteral("The server stopped sending: nothing arrived for %1 seconds.").arg(span);
}

std::shared_ptr<DownloadTask> DownloadSession::downloadTaskWithUrl(const QUrl& url)
{
    std::shared_ptr<DownloadTask> task(new DownloadTask(this, m_nextIdentifier++, url, QByteArray()));
    task->m_self = task;
    return task;
}

std::shared_ptr<DownloadTask> DownloadSession::downloadTaskWithResumeData(const QByteArray& resumeData)
{
    const std::optional<ResumeState> state = readResumeData(resumeData);
    std::shared_ptr<DownloadTask> task(
        new DownloadTask(this, m_nextIdentifier++, state ? state->url : QUrl(), resumeData));
    task->m_self = task;
    return task;
}

void DownloadSession::start(const std::shared_ptr<DownloadTask>& task)
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, task] { worker->start(task); }, Qt::QueuedConnection);
}

void DownloadSession::cancel(quint64 identifier)
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, identifier] { worker->cancel(identifier); }, Qt::QueuedConnection);
}

void DownloadSession::setCookie(const QNetworkCookie& cookie)
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, cookie] { worker->setCookie(cookie, true); }, Qt::QueuedConnection);
}

void DownloadSession::removeCookie(const QNetworkCookie& cookie)
{
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker, cookie] { worker->setCookie(cookie, false); }, Qt::QueuedConnection);
}

void DownloadSession::discardResumeData(const QByteArray& resumeData)
{
    const std::optional<ResumeState> state = readResumeData(resumeData);
    if (!state)
        return;
    const QString path = Paths::join(m_folder, state->partialFile);
    QMetaObject::invokeMethod(
        m_worker, [path] { QFile::remove(path); }, Qt::QueuedConnection);
}

std::optional<DownloadSession::ContentRange> DownloadSession::parseContentRange(const QByteArray& value)
{
    const QByteArray v = value.trimmed();
    if (!v.startsWith("bytes "))
        return std::nullopt;
    const QByteArray spec = v.mid(6).trimmed();
    const qsizetype slash = spec.indexOf('/');
    if (slash < 0)
        return std::nullopt;
    ContentRange range;
    const QByteArray totalText = spec.mid(slash + 1);
    if (totalText != "*") {
        const std::optional<qint64> total = decimal(totalText);
        if (!total)
            return std::nullopt;
        range.total = *total;
    }
    const QByteArray span = spec.left(slash);
    if (span == "*")
        return range.total >= 0 ? std::optional<ContentRange>(range) : std::nullopt;
    const qsizetype dash = span.indexOf('-');
    const std::optional<qint64> first = decimal(span.left(qMax<qsizetype>(dash, 0)));
    const std::optional<qint64> last = dash < 0 ? std::nullopt : decimal(span.mid(dash + 1));
    if (!first || !last || *last < *first || (range.total >= 0 && *last >= range.total))
        return std::nullopt;
    range.first = *first;
    range.last = *last;
    return range;
}

std::optional<DownloadSession::ResumeState> DownloadSession::readResumeData(const QByteArray& data)
{
    const std::optional<QVariantMap> record = KeyedArchive::unarchive(data);
    if (!record || record->value(QStringLiteral("$class")).toString() != kResumeClass)
        return std::nullopt;
    ResumeState state;
    state.url = QUrl(record->value(QStringLiteral("url")).toString());
    state.partialFile = record->value(QStringLiteral("partialFile")).toString();
    state.offset = record->value(QStringLiteral("offset")).toLongLong();
    state.etag = record->value(QStringLiteral("etag")).toByteArray();
    state.lastModified = record->value(QStringLiteral("lastModified")).toByteArray();
    state.complete = record->value(QStringLiteral("complete")).toBool();
    if (!Paths::isSafeChildName(state.partialFile) || state.partialFile.startsWith(QLatin1Char('.'))
        || !state.partialFile.endsWith(QLatin1String(".part")) || state.offset < 0)
        return std::nullopt;
    return state;
}

QByteArray DownloadSession::makeResumeData(const ResumeState& state)
{
    QVariantMap record;
    record.insert(QStringLiteral("$class"), kResumeClass);
    record.insert(QStringLiteral("url"), state.url.toString(QUrl::FullyEncoded));
    record.insert(QStringLiteral("partialFile"), state.partialFile);
    record.insert(QStringLiteral("offset"), state.offset);
    record.insert(QStringLiteral("etag"), state.etag);
    record.insert(QStringLiteral("lastModified"), state.lastModified);
    record.insert(QStringLiteral("complete"), state.complete);
    return KeyedArchive::archive(record);
}

} // namespace platform
