/*
 * Downloads http and https addresses into partial files in the session's folder, on a thread of
 * its own. DownloadSession and DownloadTask post each request to DownloadSessionWorker, which
 * keeps one Transfer per task. send issues a GET on an UploadConnection, checkHeaders judges the
 * head of the answer (redirect, range answer, error status, length, free space) and readBody
 * writes the body. Each transfer ends in succeed, fail or cancel, all of which reach complete,
 * which tells the delegate and deletes the transfer. Resume data names the address, the partial
 * file, its length and the validators, and it is refreshed with each progress report.
 */
#include "DownloadSession.h"

#include <algorithm>
#include <cerrno>
#include <limits>

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QNetworkCookie>
#include <QNetworkCookieJar>
#include <QSet>
#include <QStorageInfo>
#include <QThread>
#include <QTimer>
#include <QUuid>
#include <QVariantMap>

#include "foundation/DiskSync.h"
#include "foundation/FileManager.h"
#include "foundation/KeyedArchive.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/ThreadHandOff.h"
#include "net/UploadConnection.h"

namespace platform {

namespace {

// The class tag readResumeData demands; data archived under any other tag is not resume data.
const QString kResumeClass = QStringLiteral("DownloadResumeData");
// Unforced progress reports come at most once every 50 milliseconds.
constexpr qint64 kProgressIntervalMs = 50;
// The count is checked after incrementing, so the tenth redirect is followed and the eleventh
// fails.
constexpr int kMaxRedirects = 10;

bool isFetchable(const QUrl& url)
{
    // The scheme is lower-cased, so "HTTPS" passes; ftp or file addresses fail.
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// A non-negative decimal number of digits only; nullopt past 64 bits.
std::optional<qint64> decimal(const QByteArray& text)
{
    // Only ASCII digits pass, so signs and spaces that toLongLong would accept, such as "+5" or
    // "-1", are refused. Twenty nines overflow and give nullopt.
    if (text.isEmpty()
        || !std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    bool ok = false;
    const qint64 value = text.toLongLong(&ok);
    return ok ? std::optional<qint64>(value) : std::nullopt;
}

bool readContentRange(const QByteArray& value, qint64* first, qint64* total)
{
    // Keeps only the first byte and the total, as parseContentRange gives them.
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
    // A missing port takes the scheme's default, so https a.com and https a.com:443 count as one
    // origin.
    const bool sameOrigin = page.scheme().compare(target.scheme(), Qt::CaseInsensitive) == 0
        && page.host().compare(target.host(), Qt::CaseInsensitive) == 0
        && page.port(page.scheme() == QLatin1String("https") ? 443 : 80)
            == target.port(target.scheme() == QLatin1String("https") ? 443 : 80);
    const QUrl::FormattingOptions strip = QUrl::RemoveUserInfo | QUrl::RemoveFragment;
    if (sameOrigin)
        return page.toEncoded(strip);
    // Removing the path leaves no slash, so one is appended to the origin.
    return page.toEncoded(strip | QUrl::RemovePath | QUrl::RemoveQuery) + '/';
}

// The Content-Length of an answer: -1 when none was given, nullopt when the
// value is no length or repeated with another (the network layer would take
// the first and could report a short body as whole).
std::optional<qint64> announcedLength(const QByteArray& header)
{
    // header() returns a null array when no field matched, and that reads as no length given.
    if (header.isNull())
        return -1;
    std::optional<qint64> length;
    // Repeated fields arrive joined with commas: "10, 10" gives 10, while "10, 12" or "10, x"
    // gives nullopt.
    for (const QByteArray& value : header.split(',')) {
        const std::optional<qint64> one = decimal(value.trimmed());
        if (!one || (length && *length != *one))
            return std::nullopt;
        length = one;
    }
    return length;
}

Error makeError(DownloadSession::ErrorCode code, const QString& description)
{
    return Error {code, description};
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
    using Headers = QList<QPair<QByteArray, QByteArray>>;
    // One task's state across all its exchanges. A redirect or a restart at zero reuses it with a
    // new connection, and complete deletes it.
    struct Transfer
    {
        std::shared_ptr<DownloadTask> task;
        // The exchange now running, on a connection of its own whose parser
        // holds the answer to its framing (a chunk size that is no number, a
        // length given twice, a body that ends early all fail it).
        UploadConnection* connection = nullptr;
        quint64 exchange = 0; // tells its reports from those of earlier ones
        int status = 0; // of its answer, once the head came
        QByteArray reason;
        Headers headers;
        QString failure; // why the connection failed
        bool receiving = false; // the body goes into the file
        QFile file;
        // A file name in the session folder: a UUID plus ".part" for a new task, or the name given
        // by the resume data.
        QString partialName;
        QUrl url;
        qint64 offset = 0; // bytes kept in the file when the request was sent
        qint64 written = 0; // bytes in the file now
        // The length of the whole body; -1 while the answer has given no length.
        qint64 expected = -1;
        // The value of written at the last report to the delegate; the next report's step is
        // counted from it.
        qint64 reported = 0;
        // Validators of the body in the file. They are sent back in If-Range and stored in the
        // resume data, and a partial file is worth keeping only with one of them.
        QByteArray etag;
        QByteArray lastModified;
        // Set by the one restart allowed; a second bad range answer fails the transfer.
        bool restartedAtZero = false;
        int redirects = 0;
        QElapsedTimer sinceProgress;
        QTimer idle; // restarted by every byte; fires when the server went quiet
    };

    QNetworkCookieJar* cookies();
    QString partialPath(const QString& name) const { return Paths::join(m_session->folder(), name); }
    static QByteArray header(const Transfer* transfer, const QByteArray& name);
    void send(Transfer* transfer);
    void armIdleTimer(Transfer* transfer);
    void wentIdle(Transfer* transfer);
    void checkHeaders(Transfer* transfer);
    void restartAtZero(Transfer* transfer);
    static bool sameVersion(const Transfer* transfer, const QByteArray& etag, const QByteArray& lastModified);
    void followRedirect(Transfer* transfer, const QUrl& location);
    bool readBody(Transfer* transfer, const QByteArray& data);
    void finished(Transfer* transfer, int outcome);
    void reportProgress(Transfer* transfer, bool force);
    void fail(Transfer* transfer, const Error& error, bool keepPartial);
    void succeed(Transfer* transfer);
    void updateResumeData(Transfer* transfer, bool complete = false);
    void complete(Transfer* transfer, const std::optional<Error>& error, const QByteArray& resumeData);
    void detach(Transfer* transfer, UploadConnection::Ending ending = UploadConnection::Ending::Later);

    DownloadSession* m_session;
    DownloadSessionDelegate* m_delegate;
    QNetworkCookieJar* m_cookies = nullptr;
    // Transfers owned through raw pointers, keyed by task identifier; complete and shutDown remove
    // them and delete them.
    QHash<quint64, Transfer*> m_transfers;
    // Threads of connections let go while this thread runs on; each is waited
    // for before this one ends, or its deletion would never come.
    QList<QPointer<QThread>> m_released;
    // Numbers the exchanges of every transfer, so a late signal from an older exchange carries a
    // different number and is dropped.
    quint64 m_exchanges = 0;
    // Set by shutDown; from then on start is refused and the delegate hears nothing.
    bool m_shuttingDown = false;
};

QNetworkCookieJar* DownloadSessionWorker::cookies()
{
    // Made on first use as a child of the worker, so it lives on the worker's thread; shutDown
    // deletes it.
    if (!m_cookies)
        m_cookies = new QNetworkCookieJar(this);
    return m_cookies;
}

void DownloadSessionWorker::setCookie(const QNetworkCookie& cookie, bool present)
{
    // deleteCookie drops the jar's cookie with the same name, domain and path.
    if (present)
        cookies()->insertCookie(cookie);
    else
        cookies()->deleteCookie(cookie);
}

// A header of the answer; repeated ones joined with ", ".
QByteArray DownloadSessionWorker::header(const Transfer* transfer, const QByteArray& name)
{
    // The value starts null, so the first match adds no separator, and no match leaves it null.
    // Example: ETag fields "a" and "b" give "a, b".
    QByteArray value;
    for (const auto& [field, text] : transfer->headers) {
        if (field.compare(name, Qt::CaseInsensitive) != 0)
            continue;
        if (!value.isNull())
            value += ", ";
        value += text;
    }
    return value;
}

void DownloadSessionWorker::start(const std::shared_ptr<DownloadTask>& task)
{
    // A task already running under this identifier is ignored, and so is every task after
    // shutDown.
    if (m_shuttingDown || m_transfers.contains(task->taskIdentifier()))
        return;
    auto* transfer = new Transfer;
    transfer->task = task;
    transfer->idle.setSingleShot(true);
    const quint64 id = task->taskIdentifier();
    // Looks the transfer up by identifier instead of capturing it, so a timeout after the transfer
    // has ended finds nothing to do.
    QObject::connect(&transfer->idle, &QTimer::timeout, this, [this, id] {
        if (Transfer* t = m_transfers.value(id))
            wentIdle(t);
    });
    m_transfers.insert(task->taskIdentifier(), transfer);
    // Resume data that cannot be read fails at once; no partial file is named yet, so nothing is
    // removed.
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
        // The size on disk decides where to continue, not the stored offset. A missing file, a
        // directory or a symlink counts as 0 bytes.
        const qint64 size = partial.exists() && partial.isFile() && !partial.isSymLink() ? partial.size() : 0;
        // A download that finished and was kept (marked complete, with the same size as recorded)
        // succeeds again without touching the network.
        if (state->complete && size == state->offset) {
            transfer->written = size;
            transfer->expected = size;
            succeed(transfer);
            return;
        }
        transfer->offset = size;
        transfer->written = size;
    } else {
        // A fresh name ending in ".part", the form that readResumeData and
        // removeUnnamedPartialFiles look for.
        transfer->partialName = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".part");
        transfer->url = task->originalUrl();
    }
    // Set before the checks below, so a task that fails still reports the address it was meant to
    // fetch.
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
    // Example: 1000 bytes are kept but neither ETag nor Last-Modified is known. The request then
    // asks for the whole body, and a 200 answer truncates the file.
    if (transfer->offset > 0 && transfer->etag.isEmpty() && transfer->lastModified.isEmpty())
        transfer->offset = 0; // nothing proves the rest belongs to the same body
    // The connection itself asks for the body as stored (no transparent
    // decompression: ranges count stored bytes) and closes after the answer.
    Headers headers {{"User-Agent", "Mozilla/5.0"}};
    if (const QByteArray referer = refererFor(transfer->task->referer(), transfer->url); !referer.isEmpty())
        headers.append({"Referer", referer});
    QByteArray cookieLine;
    // The jar's cookies for this address, joined as "a=1; b=2" into one Cookie header.
    for (const QNetworkCookie& cookie : cookies()->cookiesForUrl(transfer->url)) {
        if (!cookieLine.isEmpty())
            cookieLine += "; ";
        cookieLine += cookie.toRawForm(QNetworkCookie::NameAndValueOnly);
    }
    if (!cookieLine.isEmpty())
        headers.append({"Cookie", cookieLine});
    // Example: an offset of 1000 sends "Range: bytes=1000-". If-Range carries a strong ETag, or
    // Last-Modified when the ETag is weak ("W/...") or missing, so a changed body comes back whole
    // as 200.
    if (transfer->offset > 0) {
        headers.append({"Range", "bytes=" + QByteArray::number(transfer->offset) + '-'});
        const bool strongEtag = !transfer->etag.isEmpty() && !transfer->etag.startsWith("W/");
        headers.append({"If-Range", strongEtag ? transfer->etag : transfer->lastModified});
    }
    // Cleared for each exchange, so the head from a redirect's target does not mix with the
    // previous answer.
    transfer->status = 0;
    transfer->reason.clear();
    transfer->headers.clear();
    transfer->failure.clear();
    transfer->receiving = false;
    const quint64 exchange = ++m_exchanges;
    transfer->exchange = exchange;
    // The idle timer here watches the exchange; the connection's own never fires.
    UploadConnection* connection
        = UploadConnection::create({"GET", transfer->url, headers, nullptr, std::numeric_limits<int>::max()});
    transfer->connection = connection;
    transfer->sinceProgress.start();
    armIdleTimer(transfer);
    const quint64 id = transfer->task->taskIdentifier();
    // Yields the transfer only while it still runs this exchange on a connection. After the
    // transfer has ended, been sent again or been detached, this connection's signals are dropped.
    auto current = [this, id, exchange]() -> Transfer* {
        Transfer* t = m_transfers.value(id);
        return t && t->exchange == exchange && t->connection ? t : nullptr;
    };
    QObject::connect(connection, &UploadConnection::responseHead, this,
        [this, current](int status, const Headers& answerHeaders, const QByteArray& reason) {
            Transfer* t = current();
            if (!t)
                return;
            armIdleTimer(t);
            t->status = status;
            t->reason = reason;
            t->headers = answerHeaders;
            QList<QNetworkCookie> set;
            // Set-Cookie fields are stored before the head is judged, so a redirect target gets
            // the cookies the redirect set.
            for (const auto& [field, value] : answerHeaders) {
                if (field.compare("Set-Cookie", Qt::CaseInsensitive) == 0)
                    set.append(QNetworkCookie::parseCookies(value));
            }
            if (!set.isEmpty())
                cookies()->setCookiesFromUrl(set, t->url);
            checkHeaders(t);
        });
    QObject::connect(connection, &UploadConnection::bodyData, this, [this, current](const QByteArray& data) {
        Transfer* t = current();
        if (!t)
            return;
        armIdleTimer(t);
        // Body bytes that arrive while not receiving are consumed without being written. A failed
        // write returns before consumed, because fail has already let go of the connection.
        if (t->receiving && !readBody(t, data))
            return; // failed, and the connection let go
        t->connection->consumed(data.size());
    });
    // Only the reason is kept here; finished uses it to decide what the failure means.
    QObject::connect(connection, &UploadConnection::failedBecause, this, [current](const QString& reason) {
        if (Transfer* t = current())
            t->failure = reason;
    });
    QObject::connect(connection, &UploadConnection::finished, this, [this, current](int outcome) {
        if (Transfer* t = current())
            finished(t, outcome);
    });
    connection->run();
}

void DownloadSessionWorker::armIdleTimer(Transfer* transfer)
{
    // A single shot, restarted by send, by the head and by each piece of the body.
    transfer->idle.start(m_session->idleTimeout());
}

void DownloadSessionWorker::wentIdle(Transfer* transfer)
{
    fail(transfer,
        makeError(
            DownloadSession::TimedOut, DownloadSession::idleTimeoutDescription(m_session->idleTimeout())),
        true);
}

// Decides where the body goes once the head of the answer came: into the
// file (receiving), or nowhere when the transfer ended or was sent again.
void DownloadSessionWorker::checkHeaders(Transfer* transfer)
{
    const int status = transfer->status;
    // Only these statuses redirect. The Location is resolved against the current address, so a
    // relative one works.
    if (status == 301 || status == 302 || status == 303 || status == 307 || status == 308) {
        followRedirect(transfer, transfer->url.resolved(QUrl::fromEncoded(header(transfer, "Location"))));
        return;
    }
    if (status == 416 && transfer->offset > 0) {
        qint64 first = 0;
        qint64 total = -1;
        if (readContentRange(header(transfer, "Content-Range"), &first, &total)
            && total == transfer->offset) {
            // The partial file already holds the whole body.
            transfer->written = transfer->offset;
            transfer->expected = total;
            succeed(transfer);
            return;
        }
        restartAtZero(transfer);
        return;
    }
    // Other statuses fail. An earlier partial file may be kept when the request asked for a range,
    // and trimmed drops the trailing space an empty reason would leave.
    if (status < 200 || status > 299) {
        const QString reason = QString::fromLatin1(transfer->reason);
        fail(transfer,
            makeError(DownloadSession::HttpError,
                QStringLiteral("The server answered %1 %2.").arg(status).arg(reason).trimmed()),
            transfer->offset > 0);
        return;
    }
    // Checked for every 2xx answer, 206 included, although a 206 takes its expected total from
    // Content-Range.
    const std::optional<qint64> length = announcedLength(header(transfer, "Content-Length"));
    if (!length) {
        fail(transfer,
            makeError(DownloadSession::IncompleteBody,
                QStringLiteral(
                    "The server announced the length of the download wrongly (Content-Length: %1).")
                    .arg(QString::fromLatin1(header(transfer, "Content-Length").left(64)))),
            transfer->offset > 0);
        return;
    }
    const QByteArray etag = header(transfer, "ETag");
    const QByteArray lastModified = header(transfer, "Last-Modified");
    bool append = false;
    if (status == 206) {
        qint64 first = -1;
        qint64 total = -1;
        // The range must start exactly at the kept length and come from the same version, or the
        // file starts over. Example: an offset of 1000 and "bytes 1000-4999/5000" append to the
        // file and expect 5000 bytes in all.
        if (transfer->offset == 0 || !readContentRange(header(transfer, "Content-Range"), &first, &total)
            || first != transfer->offset || !sameVersion(transfer, etag, lastModified)) {
            restartAtZero(transfer);
            return;
        }
        append = true;
        transfer->expected = total;
    } else {
        // A 200 answer, even to a range request, replaces the file; expected is the announced
        // length, or -1 when none was given.
        transfer->expected = *length;
    }
    // A body that can't fit fails before a byte is written, keeping what an
    // earlier attempt left for a resume once there is room.
    const qint64 needed = transfer->expected < 0 ? -1 : transfer->expected - (append ? transfer->offset : 0);
    const QStorageInfo disk(m_session->folder());
    // A volume Qt cannot read, or one that reports a negative free count, lets the download go on.
    if (needed > 0 && disk.isValid() && disk.bytesAvailable() >= 0 && needed > disk.bytesAvailable()) {
        fail(transfer,
            makeError(DownloadSession::NotEnoughSpace,
                DownloadSession::notEnoughSpaceDescription(needed, disk.bytesAvailable())),
            transfer->offset > 0);
        return;
    }
    // A 206 answer without validators keeps the earlier ones, which still describe the start of
    // the file.
    if (!append || !etag.isEmpty() || !lastModified.isEmpty()) {
        transfer->etag = etag;
        transfer->lastModified = lastModified;
    }
    transfer->file.setFileName(partialPath(transfer->partialName));
    // Unbuffered, so each write reaches the file at once and the size on disk matches written when
    // resume data is stored.
    const QIODevice::OpenMode mode
        = QIODevice::WriteOnly | QIODevice::Unbuffered | (append ? QIODevice::Append : QIODevice::Truncate);
    if (!transfer->file.open(mode)) {
        fail(transfer,
            makeError(DownloadSession::CannotWriteFile,
                QStringLiteral("The download can't be written: %1").arg(transfer->file.errorString())),
            false);
        return;
    }
    // A fresh body starts the count at 0, since Truncate emptied the file.
    transfer->offset = append ? transfer->offset : 0;
    transfer->written = transfer->offset;
    transfer->task->m_received = transfer->written;
    transfer->task->m_expected = transfer->expected;
    transfer->receiving = true;
    // Told before the first byte is written: the delegate stores the
    // transfer (its resume data names the partial file), so a kill from here
    // on leaves a partial file a stored download continues.
    reportProgress(transfer, true);
}

// Whether the body of a 206 answer is the version the partial file holds:
// its ETag, else its Last-Modified, is the one the transfer sent.
bool DownloadSessionWorker::sameVersion(
    const Transfer* transfer, const QByteArray& etag, const QByteArray& lastModified)
{
    // An ETag on both sides decides on its own. When either side lacks one, Last-Modified decides,
    // and with no pair to compare the answer counts as the same version.
    if (!etag.isEmpty() && !transfer->etag.isEmpty())
        return etag == transfer->etag;
    if (!lastModified.isEmpty() && !transfer->lastModified.isEmpty())
        return lastModified == transfer->lastModified;
    return true;
}

void DownloadSessionWorker::followRedirect(Transfer* transfer, const QUrl& location)
{
    // Leaving https for any other scheme is refused, as are addresses that are not web addresses
    // and too many redirects; each fails without keeping the file.
    const bool downgrade = transfer->url.scheme().toLower() == QLatin1String("https")
        && location.scheme().toLower() != QLatin1String("https");
    if (++transfer->redirects > kMaxRedirects || !isFetchable(location) || downgrade) {
        fail(transfer,
            makeError(
                DownloadSession::HttpError, QStringLiteral("The server redirected the download wrongly.")),
            false);
        return;
    }
    // The old connection is let go first. offset and validators stay, so the new address is asked
    // for the same range.
    detach(transfer);
    transfer->url = location;
    transfer->task->m_currentUrl.set(location);
    send(transfer);
}

void DownloadSessionWorker::restartAtZero(Transfer* transfer)
{
    // Detached before the check, so the bad answer's connection is let go in both cases.
    detach(transfer);
    if (transfer->restartedAtZero) {
        fail(transfer,
            makeError(
                DownloadSession::HttpError, QStringLiteral("The server answered the range request wrongly.")),
            false);
        return;
    }
    transfer->restartedAtZero = true;
    // With an offset of 0 and no validators, send asks for the whole body without a Range header.
    transfer->offset = 0;
    transfer->etag.clear();
    transfer->lastModified.clear();
    // Removed now, because the fresh answer is written from the first byte.
    QFile::remove(partialPath(transfer->partialName));
    send(transfer);
}

// Writes a piece of the body; false when the transfer failed.
bool DownloadSessionWorker::readBody(Transfer* transfer, const QByteArray& data)
{
    // A short write (a disk that just filled up) sets no error; writing the
    // rest again gets the system's reason.
    for (qint64 done = 0; done < data.size();) {
        // Cleared before each write, so an errno left by an earlier call cannot pass for this
        // write's reason.
        errno = 0;
        const qint64 w = transfer->file.write(data.constData() + done, data.size() - done);
        if (w <= 0) {
            // A full disk or a used-up quota reports NotEnoughSpace, and any other failure reports
            // CannotWriteFile; both keep the partial file.
            const bool full = errno == ENOSPC || errno == EDQUOT;
            fail(transfer,
                makeError(full ? DownloadSession::NotEnoughSpace : DownloadSession::CannotWriteFile,
                    QStringLiteral("The download can't be written: %1").arg(transfer->file.errorString())),
                true);
            return false;
        }
        done += w;
        transfer->written += w;
    }
    transfer->task->m_received = transfer->written;
    reportProgress(transfer, false);
    return true;
}

void DownloadSessionWorker::reportProgress(Transfer* transfer, bool force)
{
    // An unforced report needs new bytes and 50 ms since the last report. A forced report (after
    // the head, or on success) always goes out.
    if (transfer->written == transfer->reported && !force)
        return;
    if (!force && transfer->sinceProgress.elapsed() < kProgressIntervalMs)
        return;
    transfer->sinceProgress.restart();
    // Resume data is refreshed before the delegate hears of the progress, so whatever the delegate
    // stores names the bytes now written.
    updateResumeData(transfer);
    const qint64 step = transfer->written - transfer->reported;
    transfer->reported = transfer->written;
    if (m_delegate && !m_shuttingDown)
        m_delegate->didWriteData(
            m_session, transfer->task.get(), step, transfer->written, transfer->expected);
}

void DownloadSessionWorker::finished(Transfer* transfer, int outcome)
{
    // Example: 5000 bytes are expected but the framing ends after 4000, which gives IncompleteBody
    // and keeps the 4000 for a resume. An unknown length (-1) takes any framed end as the whole
    // body.
    if (outcome == UploadConnection::Completed && transfer->receiving) {
        // The parser saw the body end as its framing says; the announced
        // length still decides whether the file holds the whole body.
        if (transfer->expected >= 0 && transfer->written != transfer->expected) {
            fail(transfer,
                makeError(DownloadSession::IncompleteBody,
                    QStringLiteral("The server sent %1 of %2 bytes.")
                        .arg(transfer->written)
                        .arg(transfer->expected)),
                true);
            return;
        }
        succeed(transfer);
        return;
    }
    // The connection's own timeout ends the transfer the same way the worker's idle timer does.
    if (outcome == UploadConnection::TimedOut) {
        wentIdle(transfer);
        return;
    }
    const QString reason
        = transfer->failure.isEmpty() ? QStringLiteral("the connection failed") : transfer->failure;
    // Before receiving began, nothing was written in this exchange; the file may be kept only when
    // it held bytes from before.
    if (!transfer->receiving) {
        // No usable head: nothing more was written.
        fail(transfer,
            makeError(
                DownloadSession::NetworkFailure, QStringLiteral("The download failed: %1.").arg(reason)),
            transfer->offset > 0);
        return;
    }
    // This reason, in the connection's own words, marks a peer that closed early; any other
    // failure while receiving means the framing broke.
    if (transfer->expected >= 0 && transfer->written < transfer->expected
        && transfer->failure == QLatin1String("the connection was closed before the answer ended")) {
        fail(transfer,
            makeError(DownloadSession::IncompleteBody,
                QStringLiteral("The connection was closed after %1 of %2 bytes.")
                    .arg(transfer->written)
                    .arg(transfer->expected)),
            true);
        return;
    }
    fail(transfer,
        makeError(DownloadSession::IncompleteBody,
            QStringLiteral("The body does not end as its framing says: %1.").arg(reason)),
        true);
}

void DownloadSessionWorker::updateResumeData(Transfer* transfer, bool complete)
{
    QByteArray data;
    // Without a validator a later range could not be proven to match, so the resume data stays
    // empty unless the body is complete.
    if (!transfer->etag.isEmpty() || !transfer->lastModified.isEmpty() || complete) {
        data = DownloadSession::makeResumeData({transfer->url, transfer->partialName, transfer->written,
            transfer->etag, transfer->lastModified, complete});
    }
    transfer->task->m_resumeData.set(data);
}

void DownloadSessionWorker::fail(Transfer* transfer, const Error& error, bool keepPartial)
{
    // Detaching first stops the idle timer and the connection's signals before the transfer goes.
    detach(transfer);
    transfer->file.close();
    QByteArray resumeData;
    // The partial file is kept only when it has bytes and a validator to resume against. Otherwise
    // it is removed and the delegate gets no resume data.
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
    // The forced report brings the delegate to the final count before it is asked to take the
    // file.
    detach(transfer);
    reportProgress(transfer, true);
    // On the disk before the delegate gives it its name: a power cut after
    // "done" must not leave an empty file under it. A body kept whole from
    // an earlier finish (no file open now) was synced then.
    QString reason;
    if (transfer->file.isOpen()
        && (!transfer->file.flush() || !DiskSync::syncDescriptor(transfer->file.handle(), &reason))) {
        fail(transfer,
            makeError(DownloadSession::CannotWriteFile,
                QStringLiteral("The download can't be written to the disk: %1")
                    .arg(reason.isEmpty() ? transfer->file.errorString() : reason)),
            true);
        return;
    }
    transfer->file.close();
    const QString path = partialPath(transfer->partialName);
    // The delegate returns whether it keeps the file at this path. If it does, the resume data is
    // marked complete, so a later start of the same data succeeds at once; if it does not, the
    // file is removed.
    const bool keep = m_delegate && !m_shuttingDown
        && m_delegate->didFinishDownloadingToUrl(m_session, transfer->task.get(), path);
    if (keep)
        updateResumeData(transfer, true);
    else
        QFile::remove(path);
    complete(transfer, std::nullopt, keep ? transfer->task->resumeData() : QByteArray());
}

void DownloadSessionWorker::detach(Transfer* transfer, UploadConnection::Ending ending)
{
    // Also called when no connection is running, as in a failure before send, where it only stops
    // the timer.
    transfer->idle.stop();
    transfer->receiving = false;
    if (UploadConnection* connection = transfer->connection) {
        transfer->connection = nullptr;
        // Cutting the signals first keeps anything the connection still emits from reaching a
        // transfer that is about to be sent again or deleted.
        QObject::disconnect(connection, nullptr, this, nullptr);
        QPointer<QThread> thread = connection->release(ending);
        // Threads let go with Later are kept so shutDown can wait for them; entries whose threads
        // are already gone are pruned each time.
        if (ending == UploadConnection::Ending::Later) {
            m_released.removeIf([](const QPointer<QThread>& t) { return t.isNull(); });
            m_released.append(thread);
        }
    }
}

void DownloadSessionWorker::complete(
    Transfer* transfer, const std::optional<Error>& error, const QByteArray& resumeData)
{
    // Removed from the map first. The unique_ptr deletes the Transfer after the delegate call,
    // which still reads its task.
    m_transfers.remove(transfer->task->taskIdentifier());
    std::unique_ptr<Transfer> owned(transfer);
    if (error)
        qCInfo(lcWeb) << "download" << transfer->task->taskIdentifier() << "failed:" << error->description;
    if (m_delegate && !m_shuttingDown)
        m_delegate->didCompleteWithError(m_session, transfer->task.get(), error, resumeData);
}

void DownloadSessionWorker::cancel(quint64 identifier)
{
    // An identifier with no running transfer, because it already ended or never started, is
    // ignored.
    Transfer* transfer = m_transfers.value(identifier);
    if (!transfer)
        return;
    detach(transfer);
    transfer->file.close();
    // A cancelled download keeps nothing: the partial file is removed and no resume data is given.
    QFile::remove(partialPath(transfer->partialName));
    complete(transfer, makeError(DownloadSession::Cancelled, QStringLiteral("cancelled")), QByteArray());
}

void DownloadSessionWorker::shutDown()
{
    m_shuttingDown = true;
    // Every running transfer is dropped without a word to the delegate. Its connection is let go
    // with Wait and is not kept in m_released.
    for (Transfer* transfer : std::as_const(m_transfers)) {
        detach(transfer, UploadConnection::Ending::Wait);
        transfer->file.close();
        delete transfer;
    }
    m_transfers.clear();
    // Threads let go earlier are waited for and deleted here, on the thread that owns them.
    for (const QPointer<QThread>& thread : std::as_const(m_released)) {
        if (thread) {
            thread->wait();
            delete thread.data(); // finished, and owned by this thread
        }
    }
    m_released.clear();
    delete m_cookies;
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
    // Only the first call starts the task; m_self gives the worker a shared owner, so the task
    // lives while it runs.
    if (m_started.exchange(true))
        return;
    m_session->start(std::shared_ptr<DownloadTask>(m_self));
}

void DownloadTask::cancel()
{
    // Posted like start, so it reaches the worker after a start that was posted earlier from the
    // same thread.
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
    // A thread of its own: the transfers' sockets and timers run in an event loop that a busy window cannot
    // hold up.
    m_thread->setObjectName(identifier);
    // The worker is made here and moved before the thread starts, so every one of its members runs
    // on that thread.
    m_worker = new DownloadSessionWorker(this, delegate);
    // Calls below post into the worker on that thread (invokeMethod), not hand-backs to the main thread.
    m_worker->moveToThread(m_thread.get());
    m_thread->start();
}

DownloadSession::~DownloadSession()
{
    // Blocking: the worker ends on its own thread before that thread stops.
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { worker->shutDown(); }, Qt::BlockingQueuedConnection);
    QMetaObject::invokeMethod(
        m_worker, [worker = m_worker] { delete worker; }, Qt::BlockingQueuedConnection);
    // Both blocking calls have run on the worker's thread and returned before its loop stops. A
    // destructor run on that thread itself would wait on itself.
    m_thread->quit();
    m_thread->wait();
}

QString DownloadSession::idleTimeoutDescription(int milliseconds)
{
    // Whole seconds print bare and others with one decimal: 30000 gives "30" and 1500 gives "1.5".
    const QString span = milliseconds % 1000 == 0 ? QString::number(milliseconds / 1000)
                                                  : QString::number(milliseconds / 1000.0, 'f', 1);
    return QStringLiteral("The server stopped sending: nothing arrived for %1 seconds.").arg(span);
}

QString DownloadSession::notEnoughSpaceDescription(qint64 needed, qint64 available)
{
    return QStringLiteral("There is not enough free space for the download: it needs %1 bytes, %2 are free.")
        .arg(needed)
        .arg(available);
}

std::shared_ptr<DownloadTask> DownloadSession::downloadTaskWithUrl(const QUrl& url)
{
    // Identifiers count up per session. m_self is a weak reference that the task turns into a
    // shared owner when resumed.
    std::shared_ptr<DownloadTask> task(new DownloadTask(this, m_nextIdentifier++, url, QByteArray()));
    task->m_self = task;
    return task;
}

std::shared_ptr<DownloadTask> DownloadSession::downloadTaskWithResumeData(const QByteArray& resumeData)
{
    // Resume data that cannot be read still makes a task, with an empty address; it fails with
    // "can't be resumed" once started.
    const std::optional<ResumeState> state = readResumeData(resumeData);
    std::shared_ptr<DownloadTask> task(
        new DownloadTask(this, m_nextIdentifier++, state ? state->url : QUrl(), resumeData));
    task->m_self = task;
    return task;
}

void DownloadSession::start(const std::shared_ptr<DownloadTask>& task)
{
    // Posted to the worker's thread; the lambda holds the task until the worker has it.
    platform::handOff::invokeQueued(m_worker, [worker = m_worker, task] { worker->start(task); });
}

void DownloadSession::cancel(quint64 identifier)
{
    platform::handOff::invokeQueued(
        m_worker, [worker = m_worker, identifier] { worker->cancel(identifier); });
}

void DownloadSession::setCookie(const QNetworkCookie& cookie)
{
    platform::handOff::invokeQueued(
        m_worker, [worker = m_worker, cookie] { worker->setCookie(cookie, true); });
}

void DownloadSession::removeCookie(const QNetworkCookie& cookie)
{
    platform::handOff::invokeQueued(
        m_worker, [worker = m_worker, cookie] { worker->setCookie(cookie, false); });
}

int DownloadSession::removeUnnamedPartialFiles(const QList<QByteArray>& keptResumeData)
{
    // Callers pass the resume data of every download to keep. Any ".part" file that none of it
    // names is removed, including that of a running transfer.
    QSet<QString> kept;
    for (const QByteArray& data : keptResumeData) {
        if (const std::optional<ResumeState> state = readResumeData(data))
            kept.insert(state->partialFile);
    }
    int removed = 0;
    // Runs on the caller's thread and is not posted to the worker.
    for (const QString& name : FileManager::contentsOfDirectory(m_folder)) {
        if (!name.endsWith(QLatin1String(".part")) || name.startsWith(QLatin1Char('.'))
            || kept.contains(name))
            continue;
        if (FileManager::removeItem(Paths::join(m_folder, name))) {
            qCInfo(lcWeb) << "removed a partial download no stored download continues:" << name;
            ++removed;
        }
    }
    return removed;
}

void DownloadSession::discardResumeData(const QByteArray& resumeData)
{
    const std::optional<ResumeState> state = readResumeData(resumeData);
    if (!state)
        return;
    const QString path = Paths::join(m_folder, state->partialFile);
    // Posted to the worker's thread, so the removal comes after any transfer work posted before
    // it.
    platform::handOff::invokeQueued(m_worker, [path] { QFile::remove(path); });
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
    // Without a dash, left(0) is empty, so first is nullopt and the value is refused. "500-" has
    // no last byte and is refused as well.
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
    // Anything that is not a keyed archive of the resume class is refused.
    if (!record || record->value(QStringLiteral("$class")).toString() != kResumeClass)
        return std::nullopt;
    ResumeState state;
    state.url = QUrl(record->value(QStringLiteral("url")).toString());
    state.partialFile = record->value(QStringLiteral("partialFile")).toString();
    state.offset = record->value(QStringLiteral("offset")).toLongLong();
    state.etag = record->value(QStringLiteral("etag")).toByteArray();
    state.lastModified = record->value(QStringLiteral("lastModified")).toByteArray();
    state.complete = record->value(QStringLiteral("complete")).toBool();
    // The file must be a name that Paths::isSafeChildName accepts, not hidden and ending in
    // ".part", and the offset must not be negative, so resume data names only files of the form
    // this session makes.
    if (!Paths::isSafeChildName(state.partialFile) || state.partialFile.startsWith(QLatin1Char('.'))
        || !state.partialFile.endsWith(QLatin1String(".part")) || state.offset < 0)
        return std::nullopt;
    return state;
}

QByteArray DownloadSession::makeResumeData(const ResumeState& state)
{
    QVariantMap record;
    record.insert(QStringLiteral("$class"), kResumeClass);
    // The address is stored fully encoded, and readResumeData parses it back with QUrl.
    record.insert(QStringLiteral("url"), state.url.toString(QUrl::FullyEncoded));
    record.insert(QStringLiteral("partialFile"), state.partialFile);
    record.insert(QStringLiteral("offset"), state.offset);
    record.insert(QStringLiteral("etag"), state.etag);
    record.insert(QStringLiteral("lastModified"), state.lastModified);
    record.insert(QStringLiteral("complete"), state.complete);
    return KeyedArchive::archive(record);
}

} // namespace platform
