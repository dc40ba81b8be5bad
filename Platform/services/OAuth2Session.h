#pragma once

#include <functional>
#include <vector>

#include <QDateTime>
#include <QString>
#include <QUrl>

#include "foundation/Error.h"
#include "foundation/Locked.h"
#include "services/CloudRequest.h"

namespace platform {

class OAuthLoopbackFlow;

// The OAuth2 side of a service: the client's identity, the tokens, the
// authorization-code grant (with PKCE) and the refresh. The token requests
// run on the main thread; the fields may be read from any thread.
class OAuth2Session : public TokenSource
{
public:
    OAuth2Session() = default;
    ~OAuth2Session() override;

    void setClientID(const QString& clientID, const QString& clientSecret);
    QString clientID() const { return m_state.get(&State::clientID); }
    void setTokenUrl(const QUrl& url) { m_state.set(&State::tokenUrl, url); }
    // Where token requests go (by default the address set above).
    virtual QUrl tokenUrl() const { return m_state.get(&State::tokenUrl); }

    QString accessToken() const override { return m_state.get(&State::accessToken); }
    void setAccessToken(const QString& token) { m_state.set(&State::accessToken, token); }
    QString refreshToken() const { return m_state.get(&State::refreshToken); }
    void setRefreshToken(const QString& token) { m_state.set(&State::refreshToken, token); }
    QDateTime accessTokenExpiration() const { return m_state.get(&State::expiration); }
    void setAccessTokenExpiration(const QDateTime& expiration)
    {
        m_state.set(&State::expiration, expiration);
    }
    // An access token whose expiration is not in the past (or was not given).
    bool isAuthorized() const;

    // Marks a sign-in as started: its return is taken only with this state,
    // and the grant sends the verifier and the redirect address.
    void beginAuthorization(const QString& state, const QString& codeVerifier, const QString& redirectUri);
    void cancelAuthorization();
    bool isAuthorizing() const;
    // The redirect address of the sign-in in progress (or the last one).
    QString redirectUri() const { return m_state.get(&State::redirectUri); }

    // The service's sign-in page for this client, state and PKCE challenge.
    QUrl authorizeURL(const QString& state, const QString& codeChallenge) const;
    // Starts a sign-in in the desktop's browser: a loopback flow (a child of
    // `parent`) listens for the return and the session waits for it; when
    // the flow ends without a return the session stops waiting. The caller
    // hands the flow's return to the grant. Null (and *error) on failure.
    OAuthLoopbackFlow* startSignIn(QObject* parent, Error* error = nullptr);
    // Takes a sign-in return: false (and nothing sent) unless a sign-in is in
    // progress and the URL carries its state and a code. The token request
    // follows; `done` hears how it ended.
    bool performAuthorizationCodeGrant(const QUrl& url, std::function<void(bool, const Error&)> done = {});

    // One refresh at a time: callers that ask meanwhile wait for the same one
    // (a rotated refresh token may be used only once).
    void refreshAccessToken(std::function<void(bool refreshed)> done) override;

    enum ErrorCode : int {
        Cancelled = -2,
        Refused = 0, // the sign-in was refused or cannot be made
        UnreadableAnswer = 1,
        BrowserUnavailable = 2,
        SessionExpired = 401,
    };
    static QString errorDomain(); // "OAuth2"

    // Posted (object: the session) once the service has refused the sign-in
    // for good, a revoked or expired token: the session has forgotten it.
    static QString signInNoLongerValidNotification(); // "CloudSignInNoLongerValid"
    bool canRefresh() const override { return !refreshToken().isEmpty(); }
    // A request was refused with a fresh token, or without one to refresh:
    // the sign-in ends.
    void reportAuthenticationFailure() override;

protected:
    // New tokens arrived: from a grant (`refreshed` false) or a refresh.
    virtual void tokensChanged(bool refreshed) { }
    virtual void refreshFailed() { }
    // Removes the stored copy of an ended sign-in (the keychain item).
    virtual void forgetStoredSignIn() { }
    // Forgets the tokens and their stored copy and posts the notification;
    // nothing when no sign-in is held.
    void endSignIn();
    // The sign-in page and the parameters it takes beyond the standard ones.
    virtual QUrl authorizePage() const { return {}; }
    virtual QList<QPair<QString, QString>> authorizeParameters() const { return {}; }

private:
    void requestToken(const QList<QPair<QString, QString>>& form,
        std::function<void(bool, const Error&)> done, bool refresh);
    void store(const struct TokenAnswer& answer);

    struct State
    {
        QString clientID;
        QString clientSecret;
        QUrl tokenUrl;
        QString accessToken;
        QString refreshToken;
        QDateTime expiration;
        QString pendingState;
        QString codeVerifier;
        QString redirectUri;
        std::vector<std::function<void(bool)>> refreshWaiters;
    };
    Locked<State> m_state;
};

inline QString errorDomainOf(OAuth2Session::ErrorCode)
{
    return OAuth2Session::errorDomain();
}

} // namespace platform
