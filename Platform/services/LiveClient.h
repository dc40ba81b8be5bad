#pragma once

#include <memory>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "foundation/Error.h"
#include "net/DownloadTarget.h"
#include "net/OAuthLoopbackFlow.h"
#include "services/OAuth2Session.h"

namespace platform {

class CloudRequest;

// The SkyDrive client (the Live Connect v5.0 interface). Made with the app's
// client identifier and its scopes, it restores a session saved earlier (the
// refresh token in the keychain item "skydrive_refresh_token") and reports
// that sign-in with the user state "init". Requests carry a user state and
// report on the main thread through the CloudRequest they return.
class LiveClient : public QObject
{
    Q_OBJECT
public:
    enum class SessionStatus { Unknown, Connected, NotConnected };

    static QString keychainKey(); // "skydrive_refresh_token"
    // Without it no refresh token comes.
    static QString offlineScope(); // "wl.offline_access"

    LiveClient(const QString& clientID, const QStringList& scopes, QObject* parent = nullptr);
    ~LiveClient() override;

    bool isConfigured() const;
    // Whether a session exists (signed in, or restored).
    bool hasSession() const;

    // Signs in through the desktop's browser; signInCompleted or
    // signInFailed follow with `userState`.
    void login(const QStringList& scopes, const QString& userState);
    void cancelLogin();
    bool isLoggingIn() const { return m_flow != nullptr; }
    void logout();

    CloudRequest* get(const QString& path, const QString& userState, QObject* parent = nullptr);
    CloudRequest* remove(const QString& path, const QString& userState, QObject* parent = nullptr);
    // Downloads `path` (an item's "id" followed by "/content") into the target.
    CloudRequest* download(const QString& path, std::unique_ptr<DownloadTarget> target,
        const QString& userState, QObject* parent = nullptr);
    // Uploads a local file as `name` into the folder at `path`; null when it
    // cannot be read.
    CloudRequest* upload(const QString& path, const QString& name, const QString& localPath, bool overwrite,
        const QString& userState, QObject* parent = nullptr);

    OAuth2Session& session();

signals:
    void signInCompleted(platform::LiveClient::SessionStatus status, const QString& userState);
    void signInFailed(const platform::Error& error, const QString& userState);

private:
    class Session;
    CloudRequest* send(struct HttpRequest request, const QString& userState, QObject* parent);
    void restore();
    void takeReturn(const QUrl& url, const QString& userState);

    std::unique_ptr<Session> m_session;
    QStringList m_scopes;
    QPointer<OAuthLoopbackFlow> m_flow;
};

} // namespace platform
