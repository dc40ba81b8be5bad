#include "BoxOAuth2Session.h"

#include <QUrlQuery>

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

void BoxOAuth2Session::setClientID(const QString& clientID, const QString& clientSecret)
{
    std::lock_guard lock(m_mutex);
    m_clientID = clientID;
    m_clientSecret = clientSecret;
}

bool BoxOAuth2Session::isConfigured() const
{
    std::lock_guard lock(m_mutex);
    return !m_clientID.isEmpty() && !m_clientSecret.isEmpty();
}

QString BoxOAuth2Session::accessToken() const
{
    std::lock_guard lock(m_mutex);
    return m_accessToken;
}

void BoxOAuth2Session::setAccessToken(const QString& token)
{
    std::lock_guard lock(m_mutex);
    m_accessToken = token;
}

QString BoxOAuth2Session::refreshToken() const
{
    std::lock_guard lock(m_mutex);
    return m_refreshToken;
}

void BoxOAuth2Session::setRefreshToken(const QString& token)
{
    std::lock_guard lock(m_mutex);
    m_refreshToken = token;
}

QDateTime BoxOAuth2Session::accessTokenExpiration() const
{
    std::lock_guard lock(m_mutex);
    return m_expiration;
}

void BoxOAuth2Session::setAccessTokenExpiration(const QDateTime& expiration)
{
    std::lock_guard lock(m_mutex);
    m_expiration = expiration;
}

bool BoxOAuth2Session::isAuthorized() const
{
    std::lock_guard lock(m_mutex);
    return !m_accessToken.isEmpty() && m_expiration.isValid()
        && m_expiration >= QDateTime::currentDateTimeUtc();
}

QString BoxOAuth2Session::redirectURIString() const
{
    // The sign-in returns to a loopback listener of ours.
    return isConfigured() ? QStringLiteral("http://127.0.0.1/box-signin") : QString();
}

void BoxOAuth2Session::beginAuthorization(const QString& state)
{
    std::lock_guard lock(m_mutex);
    m_pendingState = state;
}

bool BoxOAuth2Session::performAuthorizationCodeGrant(const QUrl& url)
{
    const QUrlQuery query(url);
    std::lock_guard lock(m_mutex);
    if (m_clientID.isEmpty() || m_pendingState.isEmpty())
        return false;
    if (query.queryItemValue(QStringLiteral("state")) != m_pendingState
        || query.queryItemValue(QStringLiteral("code")).isEmpty())
        return false;
    m_pendingState.clear();
    // The token request itself comes with the Box screens.
    return true;
}

BoxClient& BoxClient::shared()
{
    static BoxClient client;
    return client;
}

} // namespace platform
