/*
 * Implements the OAuth2 client side of a service: an authorization-code sign-in with PKCE through
 * a loopback browser flow, the token exchange, and a shared refresh. Every field lives in one
 * locked State, read and changed only through m_state. startSignIn (or beginAuthorization) records
 * the pending state, verifier and redirect address. performAuthorizationCodeGrant uses them once
 * and hands a form to requestToken, which posts it to tokenUrl(). A good answer is stored and
 * reported through tokensChanged; a refresh refused with invalid_grant makes endSignIn forget the
 * tokens and post the notification.
 */
#include "OAuth2Session.h"

#include <QUrlQuery>

#include "foundation/Log.h"
#include "foundation/NotificationCenter.h"
#include "net/OAuthLoopbackFlow.h"
#include "services/CloudItem.h"
#include "services/CloudServiceSettings.h"

namespace platform {

OAuth2Session::~OAuth2Session() = default;

QString OAuth2Session::errorDomain()
{
    return QStringLiteral("OAuth2");
}

void OAuth2Session::setClientID(const QString& clientID, const QString& clientSecret)
{
    m_state.with([&](State& s) {
        s.clientID = clientID;
        s.clientSecret = clientSecret;
    });
}

bool OAuth2Session::isAuthorized() const
{
    return m_state.with([](const State& s) {
        // A null expiration counts as never expiring; store leaves it null when the answer gives
        // no positive expiresIn.
        return !s.accessToken.isEmpty()
            && (!s.expiration.isValid() || s.expiration >= QDateTime::currentDateTimeUtc());
    });
}

void OAuth2Session::beginAuthorization(
    const QString& state, const QString& codeVerifier, const QString& redirectUri)
{
    m_state.with([&](State& s) {
        s.pendingState = state;
        s.codeVerifier = codeVerifier;
        s.redirectUri = redirectUri;
    });
}

void OAuth2Session::cancelAuthorization()
{
    m_state.with([](State& s) {
        s.pendingState.clear();
        s.codeVerifier.clear();
    });
}

bool OAuth2Session::isAuthorizing() const
{
    return !m_state.get(&State::pendingState).isEmpty();
}

QUrl OAuth2Session::authorizeURL(const QString& state, const QString& codeChallenge) const
{
    QUrl url = authorizePage();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
    // Only these values and the extra parameters are percent-encoded before being added; state and
    // the challenge go in as they are.
    query.addQueryItem(QStringLiteral("client_id"), QString::fromLatin1(QUrl::toPercentEncoding(clientID())));
    query.addQueryItem(
        QStringLiteral("redirect_uri"), QString::fromLatin1(QUrl::toPercentEncoding(redirectUri())));
    for (const auto& [name, value] : authorizeParameters())
        query.addQueryItem(name, QString::fromLatin1(QUrl::toPercentEncoding(value)));
    query.addQueryItem(QStringLiteral("state"), state);
    query.addQueryItem(QStringLiteral("code_challenge"), codeChallenge);
    query.addQueryItem(QStringLiteral("code_challenge_method"), QStringLiteral("S256"));
    url.setQuery(query);
    return url;
}

OAuthLoopbackFlow* OAuth2Session::startSignIn(QObject* parent, Error* error)
{
    auto* flow = new OAuthLoopbackFlow(parent);
    // If listening fails, the flow is deleted before any session state is touched, so a sign-in
    // already pending stays pending.
    if (!flow->listen(CloudServiceSettings::redirectPort(), error)) {
        delete flow;
        return nullptr;
    }
    // The session is marked as waiting before the browser opens, so a return that arrives at once
    // finds its state.
    beginAuthorization(flow->state(), flow->codeVerifier(), flow->redirectUri());
    // The lambda keeps this flow's own state, so ending an older flow does not clear a newer
    // sign-in that replaced pendingState. A flow that did return leaves the clearing to the grant.
    QObject::connect(flow, &OAuthLoopbackFlow::ended, flow, [this, state = flow->state()](bool returned) {
        m_state.with([&](State& s) {
            if (!returned && s.pendingState == state) {
                s.pendingState.clear();
                s.codeVerifier.clear();
            }
        });
    });
    if (!flow->openBrowser(authorizeURL(flow->state(), flow->codeChallenge()))) {
        flow->cancel();
        delete flow;
        fail(error, BrowserUnavailable, QStringLiteral("the browser cannot be opened"));
        return nullptr;
    }
    return flow;
}

bool OAuth2Session::performAuthorizationCodeGrant(
    const QUrl& url, std::function<void(bool, const Error&)> done)
{
    const QUrlQuery query(url);
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded);
    QList<QPair<QString, QString>> form;
    // The check and the clearing happen under one lock, so a second return with the same state
    // finds pendingState empty and sends nothing.
    const bool taken = m_state.with([&](State& s) {
        if (s.clientID.isEmpty() || s.pendingState.isEmpty()
            || query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != s.pendingState
            || code.isEmpty())
            return false;
        s.pendingState.clear();
        form = {{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
            {QStringLiteral("code"), code}, {QStringLiteral("redirect_uri"), s.redirectUri}};
        // With an empty verifier, the form carries no code_verifier field.
        if (!s.codeVerifier.isEmpty())
            form.append({QStringLiteral("code_verifier"), s.codeVerifier});
        s.codeVerifier.clear();
        return true;
    });
    if (!taken)
        return false;
    requestToken(form, std::move(done), false);
    return true;
}

void OAuth2Session::refreshAccessToken(std::function<void(bool)> done)
{
    QString token;
    bool first = false;
    m_state.with([&](State& s) {
        token = s.refreshToken;
        // Without a refresh token, done is not queued; it hears false at once below.
        if (!token.isEmpty()) {
            s.refreshWaiters.push_back(std::move(done));
            // For example, three calls during one refresh push the queue to sizes 1, 2 and 3. Only
            // the first sends a request, and all three hear the same result.
            first = s.refreshWaiters.size() == 1;
        }
    });
    if (token.isEmpty()) {
        done(false);
        return;
    }
    if (!first)
        return;
    requestToken(
        {{QStringLiteral("grant_type"), QStringLiteral("refresh_token")},
            {QStringLiteral("refresh_token"), token}},
        [this](bool ok, const Error&) {
            std::vector<std::function<void(bool)>> waiters;
            // The queue is swapped out under the lock and called outside it. A waiter that asks
            // for a new refresh finds an empty queue and starts one.
            m_state.with([&](State& s) { waiters.swap(s.refreshWaiters); });
            for (auto& waiter : waiters)
                waiter(ok);
        },
        true);
}

void OAuth2Session::requestToken(
    const QList<QPair<QString, QString>>& fields, std::function<void(bool, const Error&)> done, bool refresh)
{
    HttpRequest request;
    request.method = "POST";
    QByteArray body;
    QList<QPair<QString, QString>> form = fields;
    request.url = tokenUrl();
    m_state.with([&](const State& s) {
        // client_id is always sent, even when empty; client_secret is sent only when one was set.
        form.append({QStringLiteral("client_id"), s.clientID});
        if (!s.clientSecret.isEmpty())
            form.append({QStringLiteral("client_secret"), s.clientSecret});
    });
    for (const auto& [name, value] : form) {
        if (!body.isEmpty())
            body += '&';
        // Names and values are percent-encoded and joined as name=value pairs separated by '&'.
        // This matches the Content-Type header set below.
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    request.body = body;
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setHeader("Accept", "application/json");
    HttpReply* reply = cloudHttpClient().send(std::move(request));
    QObject::connect(reply, &HttpReply::finished, reply, [this, reply, done = std::move(done), refresh] {
        // A successful status with a body the decoder rejects counts as a failure too. It is
        // reported as UnreadableAnswer instead of the reply's error.
        const auto answer = reply->isSuccess() ? CloudDecoders::tokenAnswer(reply->body()) : std::nullopt;
        if (!answer) {
            qCWarning(lcCloud) << (refresh ? "token refresh failed, status" : "sign-in failed, status")
                               << reply->status();
            // refreshFailed runs for every failed refresh, before deciding whether the sign-in
            // ends.
            if (refresh)
                refreshFailed();
            // Only a refused grant (RFC 6749 §5.2 invalid_grant: the refresh
            // token is revoked or expired) ends the sign-in; a server error,
            // an unreadable answer or no answer at all keeps it for later.
            if (refresh && !reply->isSuccess()
                && CloudDecoders::tokenError(reply->body()) == u"invalid_grant")
                endSignIn();
            if (done)
                done(false,
                    reply->isSuccess()
                        ? Error {UnreadableAnswer, QStringLiteral("the token answer cannot be read")}
                        : reply->error());
            return;
        }
        // The tokens are stored before tokensChanged, so an override reads the new ones.
        store(*answer);
        tokensChanged(refresh);
        if (done)
            done(true, {});
    });
}

QString OAuth2Session::signInNoLongerValidNotification()
{
    return QStringLiteral("CloudSignInNoLongerValid");
}

void OAuth2Session::reportAuthenticationFailure()
{
    endSignIn();
}

void OAuth2Session::endSignIn()
{
    const bool held = m_state.with([](State& s) {
        // held is true only if a token was present, so later calls neither forget the stored copy
        // again nor post a second notification.
        const bool any = !s.accessToken.isEmpty() || !s.refreshToken.isEmpty();
        s.accessToken.clear();
        s.refreshToken.clear();
        s.expiration = QDateTime();
        return any;
    });
    if (!held)
        return;
    qCInfo(lcCloud) << "the service refused the sign-in; it is forgotten";
    forgetStoredSignIn();
    NotificationCenter::defaultCenter().post(signInNoLongerValidNotification(), this);
}

void OAuth2Session::store(const TokenAnswer& answer)
{
    m_state.with([&](State& s) {
        s.accessToken = answer.accessToken;
        // Rotating services send a new refresh token each time; the old one is spent.
        if (!answer.refreshToken.isEmpty())
            s.refreshToken = answer.refreshToken;
        // For example, expiresIn 3600 gives now plus one hour in UTC, while 0 gives a null time
        // that isAuthorized treats as no expiry.
        s.expiration
            = answer.expiresIn > 0 ? QDateTime::currentDateTimeUtc().addSecs(answer.expiresIn) : QDateTime();
    });
}

} // namespace platform
