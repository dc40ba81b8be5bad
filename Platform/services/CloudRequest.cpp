/*
 * Runs one CloudRequest from start() to its finished() signal over the shared cloudHttpClient().
 * send() builds each attempt from the stored request with the current access token and opens any
 * download target. replyFinished() then chooses between a token refresh and resend, a busy retry
 * after Retry-After, and the end. finish() records the outcome once, drops any uncommitted
 * download, emits finished() and schedules deletion; cancel() aborts the reply in flight, whose
 * answer then comes back as Cancelled.
 */
#include "CloudRequest.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include <QCoreApplication>
#include <QLocale>
#include <QTimeZone>
#include <QTimer>

namespace platform {

HttpClient& cloudHttpClient()
{
    // Made on the first call as a child of the application object, so it lives until that object
    // goes.
    static HttpClient* client = [] {
        auto* made = new HttpClient(QCoreApplication::instance());
        return made;
    }();
    return *client;
}

std::optional<qint64> CloudRequest::retryAfterSeconds(const QByteArray& value, const QDateTime& now)
{
    const QByteArray text = value.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    // Only all-digit text counts as delay-seconds: "120" gives 120, and a number too long for 64
    // bits gives the largest value, which is then too long a wait to retry.
    if (std::all_of(text.cbegin(), text.cend(), [](char c) { return c >= '0' && c <= '9'; })) {
        bool ok = false;
        const qint64 seconds = text.toLongLong(&ok);
        return ok ? std::optional<qint64>(seconds)
                  : std::optional<qint64>(std::numeric_limits<qint64>::max());
    }
    // An HTTP date (RFC 9110 IMF-fixdate): the time until then, none when past.
    QDateTime when = QLocale::c().toDateTime(
        QString::fromLatin1(text), QStringLiteral("ddd, dd MMM yyyy HH:mm:ss 'GMT'"));
    if (!when.isValid())
        return std::nullopt;
    when.setTimeZone(QTimeZone::utc());
    // A date already past gives 0, so the retry goes out at once.
    return std::max<qint64>(0, now.secsTo(when));
}

CloudRequest::CloudRequest(TokenSource* tokens, HttpRequest request, QObject* parent)
    : QObject(parent)
    , m_tokens(tokens)
    , m_request(std::move(request))
{
}

CloudRequest::~CloudRequest()
{
    // Disconnected before the abort, so the reply cannot call back into this object while it is
    // being destroyed.
    if (m_reply) {
        m_reply->disconnect(this);
        m_reply->abort();
    }
}

bool CloudRequest::isSignInRefused(const Error& error)
{
    return error.is(HttpStatus::Unauthorized);
}

void CloudRequest::setDownloadTarget(std::unique_ptr<DownloadTarget> target)
{
    m_target = std::move(target);
}

void CloudRequest::start()
{
    send();
}

void CloudRequest::send()
{
    // A fresh copy for each attempt, so a resend after a refresh carries the new token.
    HttpRequest request = m_request;
    if (m_tokens)
        request.setHeader("Authorization", bearer(m_tokens->accessToken()));
    if (m_target) {
        Error error;
        if (!m_target->openAsSink(request, &error)) {
            // Deferred to the event loop, so finished() comes after start() has returned and the
            // caller has been able to connect.
            QTimer::singleShot(0, this, [this, error] { finish(error); });
            return;
        }
    }
    HttpReply* reply = cloudHttpClient().send(std::move(request));
    m_reply = reply;
    connect(reply, &HttpReply::downloadProgress, this, &CloudRequest::progress);
    connect(reply, &HttpReply::uploadProgress, this, &CloudRequest::uploadProgress);
    connect(reply, &HttpReply::finished, this, [this, reply] { replyFinished(reply); });
}

void CloudRequest::replyFinished(HttpReply* reply)
{
    m_reply = nullptr;
    m_status = reply->status();
    m_body = reply->body();
    // m_retried allows one refresh; a second 401 falls through, reports the authentication failure
    // and ends the request.
    if (reply->status() == 401 && !m_retried && !m_cancelled && m_tokens) {
        m_retried = true;
        QPointer<CloudRequest> self = this;
        m_tokens->refreshAccessToken([self](bool refreshed) {
            if (!self || self->m_cancelled)
                return;
            if (refreshed) {
                self->send();
                return;
            }
            // A refresh that could not reach the service keeps the sign-in
            // and says so; a refused one has already ended it.
            if (self->m_tokens->canRefresh()) {
                self->finish(
                    Error {HttpReply::NetworkError, QStringLiteral("the service could not be reached")});
                return;
            }
            self->m_tokens->reportAuthenticationFailure();
            self->finish(Error {HttpStatus::Unauthorized, QStringLiteral("the sign-in is no longer valid")});
        });
        return;
    }
    if ((reply->status() == 429 || reply->status() == 503) && !m_cancelled) {
        const std::optional<qint64> wait = retryAfterSeconds(reply->header("Retry-After"));
        // Example: Retry-After "30" on three busy answers sends the request four times in all; a
        // fourth busy answer, or one asking for 90 seconds, fails with the wait given. Without a
        // usable Retry-After the answer ends as an ordinary failure.
        if (wait && *wait <= kMaxRetryAfterSeconds && m_busyRetries < kMaxBusyRetries) {
            // Cancelling meanwhile finishes the request, and the timer dies with it.
            ++m_busyRetries;
            QTimer::singleShot(std::chrono::seconds(*wait), this, [this] {
                if (!m_finished)
                    send();
            });
            return;
        }
        if (wait) {
            finish(Error {HttpStatus(reply->status()),
                QStringLiteral("the service is busy (it answered %1 and asked to wait %2 seconds)")
                    .arg(reply->status())
                    .arg(*wait)});
            return;
        }
    }
    if (reply->status() == 401 && m_tokens)
        m_tokens->reportAuthenticationFailure();
    if (!reply->isSuccess()) {
        finish(m_cancelled ? Error {HttpReply::Cancelled, QStringLiteral("cancelled")} : reply->error());
        return;
    }
    Error error;
    // The download is put in place only after a successful answer.
    if (!DownloadTarget::commitAny(m_target.get(), &m_downloadedPath, &error)) {
        finish(error);
        return;
    }
    finish({});
}

void CloudRequest::cancel()
{
    if (m_finished)
        return;
    m_cancelled = true;
    // With a reply in flight, the abort brings replyFinished, which reports Cancelled; while
    // waiting on a refresh or a retry timer there is no reply, so the request finishes here.
    if (m_reply)
        m_reply->abort();
    else
        finish(Error {HttpReply::Cancelled, QStringLiteral("cancelled")});
}

void CloudRequest::finish(const Error& error)
{
    // Keeps finished() to a single emission when a late reply, a timer or cancel() arrives after
    // the end.
    if (m_finished)
        return;
    m_finished = true;
    m_error = error;
    m_target.reset(); // an uncommitted download leaves nothing behind
    emit finished();
    deleteLater();
}

} // namespace platform
