#pragma once

#include <functional>
#include <memory>
#include <optional>

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>

#include "foundation/Error.h"
#include "net/DownloadTarget.h"
#include "net/HttpClient.h"

namespace platform {

// The token side of a service, as an authorized request needs it. Sources
// live as long as the process (the services' sessions).
class TokenSource
{
public:
    virtual ~TokenSource() = default;
    virtual QString accessToken() const = 0;
    // Asks for a new access token; `done(true)` once one is in place.
    virtual void refreshAccessToken(std::function<void(bool refreshed)> done) { done(false); }
    // Whether a refresh could bring a new access token.
    virtual bool canRefresh() const { return false; }
    // A request was refused even with a fresh token.
    virtual void reportAuthenticationFailure() { }
};

// The one HTTP client of the cloud services (main thread).
HttpClient& cloudHttpClient();

// One request to a service with "Authorization: Bearer". A 401 answer asks the
// token source for a new token once and sends the request again; a refresh
// that could not reach the service fails the request with "the service could
// not be reached" and keeps the sign-in. A 429 or 503 answer with Retry-After
// is sent again after the time asked, at most kMaxBusyRetries times and never
// after more than kMaxRetryAfterSeconds; otherwise it fails with the reason. With a
// download target the body of the answer goes there and is put in place when
// complete. Reports on the main thread, then deletes itself.
class CloudRequest : public QObject
{
    Q_OBJECT
public:
    static constexpr int kMaxBusyRetries = 3;
    static constexpr qint64 kMaxRetryAfterSeconds = 60;

    CloudRequest(TokenSource* tokens, HttpRequest request, QObject* parent = nullptr);
    ~CloudRequest() override;

    void setDownloadTarget(std::unique_ptr<DownloadTarget> target);
    void setUserState(const QString& state) { m_userState = state; }
    QString userState() const { return m_userState; }

    void start();
    // Stops the transfer; finished() follows with the Cancelled error.
    void cancel();

    bool isSuccess() const { return m_error.isNull(); }
    // Whether `error` is the service refusing the sign-in (401): the session
    // has then ended it and the user is told once, so screens add no alert.
    static bool isSignInRefused(const Error& error);
    // The seconds a Retry-After value asks to wait (delay-seconds or an HTTP
    // date, counted from `now`); nullopt when it is neither.
    static std::optional<qint64> retryAfterSeconds(
        const QByteArray& value, const QDateTime& now = QDateTime::currentDateTimeUtc());
    const Error& error() const { return m_error; }
    int status() const { return m_status; }
    const QByteArray& body() const { return m_body; }
    // Where a download ended up (the target, or the next free name).
    QString downloadedPath() const { return m_downloadedPath; }

signals:
    void progress(qint64 received, qint64 total);
    void uploadProgress(qint64 sent, qint64 total);
    void finished();

private:
    void send();
    void replyFinished(HttpReply* reply);
    void finish(const Error& error);

    TokenSource* m_tokens;
    HttpRequest m_request;
    std::unique_ptr<DownloadTarget> m_target;
    QPointer<HttpReply> m_reply;
    QString m_userState;
    bool m_retried = false;
    int m_busyRetries = 0;
    bool m_cancelled = false;
    bool m_finished = false;
    int m_status = 0;
    QByteArray m_body;
    Error m_error;
    QString m_downloadedPath;
};

} // namespace platform
