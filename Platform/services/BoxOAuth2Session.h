#pragma once

#include <QString>
#include <QUrl>

#include "services/OAuth2Session.h"

namespace platform {

// The Box client's OAuth2 session: the client identifier and secret (build
// settings), the tokens, and the sign-in return. It posts its notifications
// in the default centre with itself as sender. Without an identifier and a
// secret it is not configured and takes no sign-in return. Box rotates its
// refresh tokens: each refresh brings a new one, posted with
// didRefreshTokensNotification so that it is stored at once.
class BoxOAuth2Session : public OAuth2Session
{
public:
    static QString didBecomeAuthenticatedNotification(); // "BoxOAuth2SessionDidBecomeAuthenticated"
    static QString didRefreshTokensNotification(); // "BoxOAuth2SessionDidRefreshTokens"
    static QString didReceiveAuthenticationErrorNotification();
    static QString didReceiveRefreshErrorNotification();

    BoxOAuth2Session() = default;

    bool isConfigured() const;
    // An access token whose expiration is given and not in the past.
    bool isAuthorized() const;

    // The sign-in's return address while one is in progress, else empty.
    QString redirectURIString() const;

    QUrl tokenUrl() const override;
    void reportAuthenticationFailure() override;

protected:
    void tokensChanged(bool refreshed) override;
    void refreshFailed() override;
    QUrl authorizePage() const override;

private:
    void post(const QString& name);
};

} // namespace platform
