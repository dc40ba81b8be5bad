/*
 * Specialises the OAuth2 session for Dropbox. It supplies the token and authorize addresses from
 * the settings and keeps the access token in the keychain through the tokensChanged and
 * forgetStoredSignIn hooks. Sign-in returns are accepted only while an authorization is in
 * progress. A process-wide pointer holds the session the application registered.
 */
#include "DropboxSession.h"

#include <atomic>

#include "foundation/Keychain.h"
#include "foundation/Log.h"
#include "services/CloudServiceSettings.h"

namespace platform {

namespace {
// Atomic so the pointer can be read and replaced from any thread; it does not own the session.
std::atomic<DropboxSession*> g_shared {nullptr};
}

QString DropboxSession::keychainKey()
{
    return QStringLiteral("dropbox_access_token");
}

DropboxSession::DropboxSession(const QString& appKey, const QString& appSecret, Root root)
    : m_root(root)
{
    setClientID(appKey, appSecret);
}

DropboxSession* DropboxSession::sharedSession()
{
    return g_shared.load();
}

void DropboxSession::setSharedSession(DropboxSession* session)
{
    g_shared.store(session);
}

bool DropboxSession::isConfigured() const
{
    return !clientID().isEmpty();
}

bool DropboxSession::isLinked() const
{
    return !accessToken().isEmpty();
}

QString DropboxSession::rootName() const
{
    return m_root == Root::Dropbox ? QStringLiteral("dropbox") : QStringLiteral("sandbox");
}

void DropboxSession::restoreLink()
{
    const KeychainRead read = Keychain::shared().readPassword(keychainKey());
    // A missing item is silent; only a keychain error is logged.
    if (read.ok())
        setAccessToken(read.value);
    else if (read.status == KeychainStatus::Error)
        qCWarning(lcCloud) << "cannot read the stored Dropbox link:" << read.error.description;
}

void DropboxSession::unlinkAll()
{
    setAccessToken(QString());
    cancelAuthorization();
    forgetStoredSignIn();
}

void DropboxSession::forgetStoredSignIn()
{
    Error error;
    if (!Keychain::shared().removePassword(keychainKey(), &error))
        qCWarning(lcCloud) << "cannot remove the stored Dropbox link:" << error.description;
}

QString DropboxSession::redirectPrefix() const
{
    // Empty while unconfigured or not authorizing, which makes handleOpenURL decline every URL.
    return isConfigured() && isAuthorizing() ? redirectUri() : QString();
}

bool DropboxSession::handleOpenURL(const QUrl& url, std::function<void(bool)> done)
{
    const QString prefix = redirectPrefix();
    if (prefix.isEmpty() || !url.toString().startsWith(prefix))
        return false;
    // `done` hears isLinked() rather than the grant's own result: from the grant's completion when
    // the exchange starts, or straight away below when it does not.
    const bool started = performAuthorizationCodeGrant(url, [this, done](bool, const Error&) {
        if (done)
            done(isLinked());
    });
    if (!started && done)
        done(isLinked());
    // True once the URL matched the prefix, even if the exchange did not start.
    return true;
}

void DropboxSession::tokensChanged(bool)
{
    Error error;
    // The current token is written on every change, refreshed or not; a failed write is only
    // logged.
    if (!Keychain::shared().writePassword(keychainKey(), accessToken(), &error))
        qCWarning(lcCloud) << "cannot store the Dropbox link:" << error.description;
}

QUrl DropboxSession::tokenUrl() const
{
    return CloudServiceSettings::url(CloudServiceSettings::DropboxApi, QStringLiteral("/1/oauth2/token"));
}

QUrl DropboxSession::authorizePage() const
{
    return CloudServiceSettings::url(CloudServiceSettings::DropboxWeb, QStringLiteral("/1/oauth2/authorize"));
}

} // namespace platform
