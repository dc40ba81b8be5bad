#pragma once

#include <mutex>

#include <QDateTime>
#include <QString>
#include <QUrl>

namespace platform {

// The Box client's OAuth2 session: the client identifier and secret (build
// settings), the tokens, and the sign-in return. It posts its notifications
// in the default centre with itself as sender. Without an identifier and a
// secret it is not configured and takes no sign-in return. Thread-safe.
class BoxOAuth2Session
{
public:
    static QString didBecomeAuthenticatedNotification(); // "BoxOAuth2SessionDidBecomeAuthenticated"
    static QString didRefreshTokensNotification(); // "BoxOAuth2SessionDidRefreshTokens"
    static QString didReceiveAuthenticationErrorNotification();
    static QString didReceiveRefreshErrorNotification();

    BoxOAuth2Session() = default;

    void setClientID(const QString& clientID, const QString& clientSecret);
    bool isConfigured() const;

    QString accessToken() const;
    void setAccessToken(const QString& token);
    QString refreshToken() const;
    void setRefreshToken(const QString& token);
    QDateTime accessTokenExpiration() const;
    void setAccessTokenExpiration(const QDateTime& expiration);
    // An access token whose expiration is not in the past.
    bool isAuthorized() const;

    // The prefix of the sign-in return address; empty while not configured.
    QString redirectURIString() const;
    // Marks a sign-in as started with the given state value; the return is
    // taken only while one is in progress and only with that state.
    void beginAuthorization(const QString& state);
    // Takes the sign-in return: false unless a sign-in is in progress and
    // the URL carries its state and a code.
    bool performAuthorizationCodeGrant(const QUrl& url);

private:
    mutable std::mutex m_mutex;
    QString m_clientID;
    QString m_clientSecret;
    QString m_accessToken;
    QString m_refreshToken;
    QDateTime m_expiration;
    QString m_pendingState;
};

// The Box client: its one shared instance holds the OAuth2 session.
class BoxClient
{
public:
    static BoxClient& shared();
    BoxOAuth2Session& oauth2Session() { return m_session; }

private:
    BoxClient() = default;
    BoxOAuth2Session m_session;
};

} // namespace platform
