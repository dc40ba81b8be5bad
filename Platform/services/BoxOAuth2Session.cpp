/*
 * Fills in the Box side of OAuth2Session with the Box addresses of the sign-in page and the token
 * endpoint. It also turns the base class's token events into notifications, posted in the default
 * centre with the session as sender.
 */
#include "BoxOAuth2Session.h"

#include "foundation/NotificationCenter.h"
#include "services/CloudServiceSettings.h"

namespace platform {

QString BoxOAuth2Session::didBecomeAuthenticatedNotification()
{
    return QStringLiteral("BoxOAuth2SessionDidBecomeAuthenticated");
}

QString BoxOAuth2Session::didRefreshTokensNotification()
{
    return QStringLiteral("BoxOAuth2SessionDidRefreshTokens");
}

QString BoxOAuth2Session::didReceiveAuthenticationErrorNotification()
{
    return QStringLiteral("BoxOAuth2SessionDidReceiveAuthenticationError");
}

QString BoxOAuth2Session::didReceiveRefreshErrorNotification()
{
    return QStringLiteral("BoxOAuth2SessionDidReceiveRefreshError");
}

bool BoxOAuth2Session::isConfigured() const
{
    // Only the client identifier is checked here.
    return !clientID().isEmpty();
}

bool BoxOAuth2Session::isAuthorized() const
{
    // Both conditions must hold: a token without a valid expiration date does not count, even when
    // the base class accepts it.
    return accessTokenExpiration().isValid() && OAuth2Session::isAuthorized();
}

QString BoxOAuth2Session::redirectURIString() const
{
    return isConfigured() && isAuthorizing() ? redirectUri() : QString();
}

QUrl BoxOAuth2Session::authorizePage() const
{
    return CloudServiceSettings::url(CloudServiceSettings::BoxAuth, QStringLiteral("/oauth2/authorize"));
}

QUrl BoxOAuth2Session::tokenUrl() const
{
    return CloudServiceSettings::url(CloudServiceSettings::BoxApi, QStringLiteral("/oauth2/token"));
}

void BoxOAuth2Session::post(const QString& name)
{
    NotificationCenter::defaultCenter().post(name, this);
}

void BoxOAuth2Session::tokensChanged(bool refreshed)
{
    post(refreshed ? didRefreshTokensNotification() : didBecomeAuthenticatedNotification());
}

void BoxOAuth2Session::refreshFailed()
{
    post(didReceiveRefreshErrorNotification());
}

void BoxOAuth2Session::reportAuthenticationFailure()
{
    // Posted before the base class handles the failure, so observers hear of it first.
    post(didReceiveAuthenticationErrorNotification());
    OAuth2Session::reportAuthenticationFailure();
}

} // namespace platform
