/*
 * Signs in to SkyDrive through Live Connect OAuth2 and sends its REST requests as CloudRequest
 * objects. The private Session supplies the token and authorize endpoints and writes every
 * non-empty refresh token to the keychain, from which restore reads it back at start-up. The
 * constructor queues restore, and login opens a browser flow whose return goes to takeReturn for
 * the code grant; each outcome reaches signInCompleted or signInFailed with its user state. The
 * get, remove, download and upload requests all build a SkyDrive API address from an encoded path
 * and start at once on the shared session.
 */
#include "LiveClient.h"

#include <QTimer>

#include "foundation/Keychain.h"
#include "foundation/Log.h"
#include "net/OAuthLoopbackFlow.h"
#include "net/UploadBody.h"
#include "services/CloudRequest.h"
#include "services/CloudServiceSettings.h"

namespace platform {

// The Live Connect OAuth2 endpoints; the refresh token goes to the keychain
// as it arrives.
class LiveClient::Session : public OAuth2Session
{
public:
    // The scopes the next authorize page asks for; login sets them before each sign-in.
    QStringList scopes;

    void forgetStoredSignIn() override
    {
        Error error;
        // A failed removal is only logged; logout still goes on with the tokens already cleared in
        // memory.
        if (!Keychain::shared().removePassword(keychainKey(), &error))
            qCWarning(lcCloud) << "cannot remove the stored SkyDrive sign-in:" << error.description;
    }

protected:
    QUrl tokenUrl() const override
    {
        return CloudServiceSettings::url(
            CloudServiceSettings::SkyDriveAuth, QStringLiteral("/oauth20_token.srf"));
    }
    QUrl authorizePage() const override
    {
        return CloudServiceSettings::url(
            CloudServiceSettings::SkyDriveAuth, QStringLiteral("/oauth20_authorize.srf"));
    }
    QList<QPair<QString, QString>> authorizeParameters() const override
    {
        // The offline scope is added when the caller left it out, since without it no refresh
        // token comes; it is never added twice.
        QStringList all = scopes;
        if (!all.contains(offlineScope()))
            all.append(offlineScope());
        return {{QStringLiteral("scope"), all.join(u' ')}};
    }
    void tokensChanged(bool) override
    {
        const QString token = refreshToken();
        // An empty refresh token is not written, so clearing the tokens in memory leaves the
        // stored item to forgetStoredSignIn.
        if (token.isEmpty())
            return;
        Error error;
        if (!Keychain::shared().writePassword(keychainKey(), token, &error))
            qCWarning(lcCloud) << "cannot store the SkyDrive sign-in:" << error.description;
    }
};

QString LiveClient::keychainKey()
{
    return QStringLiteral("skydrive_refresh_token");
}

QString LiveClient::offlineScope()
{
    return QStringLiteral("wl.offline_access");
}

LiveClient::LiveClient(const QString& clientID, const QStringList& scopes, QObject* parent)
    : QObject(parent)
    , m_session(std::make_unique<Session>())
    , m_scopes(scopes)
{
    m_session->setClientID(clientID, QString());
    m_session->scopes = scopes;
    // Report after the maker connected to the signals.
    QMetaObject::invokeMethod(this, &LiveClient::restore, Qt::QueuedConnection);
}

LiveClient::~LiveClient()
{
    // Cancels a browser sign-in still open, so that it does not outlive the client.
    if (m_flow)
        m_flow->cancel();
}

OAuth2Session& LiveClient::session()
{
    return *m_session;
}

bool LiveClient::isConfigured() const
{
    return !m_session->clientID().isEmpty();
}

bool LiveClient::hasSession() const
{
    // Either token counts: a refresh token alone can still bring a new access token.
    return !m_session->accessToken().isEmpty() || !m_session->refreshToken().isEmpty();
}

void LiveClient::restore()
{
    static const QString init = QStringLiteral("init");
    // Without a client identifier nothing is restored and no signal follows.
    if (!isConfigured())
        return;
    const KeychainRead read = Keychain::shared().readPassword(keychainKey());
    if (read.status == KeychainStatus::Error) {
        qCWarning(lcCloud) << "cannot read the stored SkyDrive sign-in:" << read.error.description;
        emit signInFailed(read.error, init);
        return;
    }
    // No stored sign-in is not a failure: nothing is emitted and the client stays signed out.
    if (!read.ok() || read.value.isEmpty())
        return;
    m_session->setRefreshToken(read.value);
    QPointer<LiveClient> self = this;
    // The client may be destroyed before the refresh answers; the guarded pointer then drops the
    // result.
    m_session->refreshAccessToken([self](bool refreshed) {
        if (!self)
            return;
        if (refreshed) {
            emit self->signInCompleted(SessionStatus::Connected, init);
        } else {
            qCWarning(lcCloud) << "the stored SkyDrive sign-in was refused";
            emit self->signInFailed(
                Error {OAuth2Session::SessionExpired, QStringLiteral("the session cannot be restored")},
                init);
        }
    });
}

void LiveClient::login(const QStringList& scopes, const QString& userState)
{
    // A newer login replaces any open one.
    if (m_flow)
        m_flow->cancel();
    // An empty list falls back to the scopes given to the constructor.
    m_session->scopes = scopes.isEmpty() ? m_scopes : scopes;
    Error error;
    OAuthLoopbackFlow* flow = isConfigured() ? m_session->startSignIn(this, &error) : nullptr;
    if (!flow) {
        // The not-configured message replaces whatever startSignIn would have reported.
        if (!isConfigured())
            error
                = Error {OAuth2Session::Refused, QStringLiteral("SkyDrive is not configured in this build")};
        // Deferred to the next event-loop turn so the failure arrives after login returns, as a
        // real sign-in's answer would.
        QTimer::singleShot(0, this, [this, error, userState] { emit signInFailed(error, userState); });
        return;
    }
    m_flow = flow;
    connect(flow, &OAuthLoopbackFlow::returned, this,
        [this, userState](const QUrl& url) { takeReturn(url, userState); });
    connect(flow, &OAuthLoopbackFlow::ended, this, [this, flow, userState](bool returned) {
        // A later login may already have put its own flow in m_flow; only this flow's own entry is
        // cleared.
        if (m_flow == flow)
            m_flow = nullptr;
        flow->deleteLater();
        // Ending without a return means the browser never came back, reported as cancelled.
        if (!returned)
            emit signInFailed(Error {OAuth2Session::Cancelled, QStringLiteral("cancelled")}, userState);
    });
}

void LiveClient::takeReturn(const QUrl& url, const QString& userState)
{
    QPointer<LiveClient> self = this;
    const bool taken
        = m_session->performAuthorizationCodeGrant(url, [self, userState](bool ok, const Error& error) {
              if (!self)
                  return;
              if (ok)
                  emit self->signInCompleted(SessionStatus::Connected, userState);
              else
                  emit self->signInFailed(error, userState);
          });
    // The redirect could not be used for a code grant, so no callback will come; the failure is
    // emitted here, at once.
    if (!taken)
        emit signInFailed(
            Error {OAuth2Session::Refused, QStringLiteral("the sign-in answer was refused")}, userState);
}

void LiveClient::cancelLogin()
{
    if (m_flow)
        m_flow->cancel();
}

void LiveClient::logout()
{
    cancelLogin();
    // Both tokens go first, then the keychain item, so hasSession is false even when the removal
    // fails.
    m_session->setAccessToken(QString());
    m_session->setRefreshToken(QString());
    m_session->forgetStoredSignIn();
}

CloudRequest* LiveClient::send(HttpRequest request, const QString& userState, QObject* parent)
{
    // Without a parent the request belongs to the client and goes away with it.
    auto* call = new CloudRequest(m_session.get(), std::move(request), parent ? parent : this);
    call->setUserState(userState);
    call->start();
    return call;
}

CloudRequest* LiveClient::get(const QString& path, const QString& userState, QObject* parent)
{
    HttpRequest request;
    request.url = CloudServiceSettings::url(
        CloudServiceSettings::SkyDriveApi, u'/' + CloudServiceSettings::encodedPath(path));
    return send(std::move(request), userState, parent);
}

CloudRequest* LiveClient::remove(const QString& path, const QString& userState, QObject* parent)
{
    HttpRequest request;
    request.method = "DELETE";
    request.url = CloudServiceSettings::url(
        CloudServiceSettings::SkyDriveApi, u'/' + CloudServiceSettings::encodedPath(path));
    return send(std::move(request), userState, parent);
}

CloudRequest* LiveClient::download(
    const QString& path, std::unique_ptr<DownloadTarget> target, const QString& userState, QObject* parent)
{
    HttpRequest request;
    request.url = CloudServiceSettings::url(
        CloudServiceSettings::SkyDriveApi, u'/' + CloudServiceSettings::encodedPath(path));
    // Built here rather than through send, because the target must be set before start.
    auto* call = new CloudRequest(m_session.get(), std::move(request), parent ? parent : this);
    call->setUserState(userState);
    call->setDownloadTarget(std::move(target));
    call->start();
    return call;
}

CloudRequest* LiveClient::upload(const QString& path, const QString& name, const QString& localPath,
    bool overwrite, const QString& userState, QObject* parent)
{
    auto body = std::make_shared<UploadBody>();
    // A file that cannot be read returns null and sends nothing.
    if (!body->appendFile(localPath))
        return nullptr;
    HttpRequest request;
    request.method = "PUT";
    request.url = CloudServiceSettings::url(CloudServiceSettings::SkyDriveApi,
        u'/' + CloudServiceSettings::encodedPath(path) + QStringLiteral("/files/")
            + CloudServiceSettings::pathSegment(name)
            + (overwrite ? QStringLiteral("?overwrite=true") : QStringLiteral("?overwrite=false")));
    request.setHeader("Content-Type", "application/octet-stream");
    request.bodyDevice = body;
    return send(std::move(request), userState, parent);
}

} // namespace platform
