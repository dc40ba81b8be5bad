#include "OAuth2Session.h"

#include <QUrlQuery>

#include "foundation/Log.h"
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
    std::lock_guard lock(m_mutex);
    m_clientID = clientID;
    m_clientSecret = clientSecret;
}

QString OAuth2Session::clientID() const
{
    std::lock_guard lock(m_mutex);
    return m_clientID;
}

void OAuth2Session::setTokenUrl(const QUrl& url)
{
    std::lock_guard lock(m_mutex);
    m_tokenUrl = url;
}

QUrl OAuth2Session::tokenUrl() const
{
    std::lock_guard lock(m_mutex);
    return m_tokenUrl;
}

QString OAuth2Session::accessToken() const
{
    std::lock_guard lock(m_mutex);
    return m_accessToken;
}

void OAuth2Session::setAccessToken(const QString& token)
{
    std::lock_guard lock(m_mutex);
    m_accessToken = token;
}

QString OAuth2Session::refreshToken() const
{
    std::lock_guard lock(m_mutex);
    return m_refreshToken;
}

void OAuth2Session::setRefreshToken(const QString& token)
{
    std::lock_guard lock(m_mutex);
    m_refreshToken = token;
}

QDateTime OAuth2Session::accessTokenExpiration() const
{
    std::lock_guard lock(m_mutex);
    return m_expiration;
}

void OAuth2Session::setAccessTokenExpiration(const QDateTime& expiration)
{
    std::lock_guard lock(m_mutex);
    m_expiration = expiration;
}

bool OAuth2Session::isAuthorized() const
{
    std::lock_guard lock(m_mutex);
    return !m_accessToken.isEmpty()
        && (!m_expiration.isValid() || m_expiration >= QDateTime::currentDateTimeUtc());
}

void OAuth2Session::beginAuthorization(
    const QString& state, const QString& codeVerifier, const QString& redirectUri)
{
    std::lock_guard lock(m_mutex);
    m_pendingState = state;
    m_codeVerifier = codeVerifier;
    m_redirectUri = redirectUri;
}

void OAuth2Session::cancelAuthorization()
{
    std::lock_guard lock(m_mutex);
    m_pendingState.clear();
    m_codeVerifier.clear();
}

bool OAuth2Session::isAuthorizing() const
{
    std::lock_guard lock(m_mutex);
    return !m_pendingState.isEmpty();
}

QString OAuth2Session::redirectUri() const
{
    std::lock_guard lock(m_mutex);
    return m_redirectUri;
}

QUrl OAuth2Session::authorizeURL(const QString& state, const QString& codeChallenge) const
{
    QUrl url = authorizePage();
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("response_type"), QStringLiteral("code"));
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
    if (!flow->listen(CloudServiceSettings::redirectPort(), error)) {
        delete flow;
        return nullptr;
    }
    beginAuthorization(flow->state(), flow->codeVerifier(), flow->redirectUri());
    QObject::connect(flow, &OAuthLoopbackFlow::ended, flow, [this, state = flow->state()](bool returned) {
        std::lock_guard lock(m_mutex);
        if (!returned && m_pendingState == state) {
            m_pendingState.clear();
            m_codeVerifier.clear();
        }
    });
    if (!flow->openBrowser(authorizeURL(flow->state(), flow->codeChallenge()))) {
        flow->cancel();
        delete flow;
        fail(error, errorDomain(), 2, QStringLiteral("the browser cannot be opened"));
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
    {
        std::lock_guard lock(m_mutex);
        if (m_clientID.isEmpty() || m_pendingState.isEmpty()
            || query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != m_pendingState
            || code.isEmpty())
            return false;
        m_pendingState.clear();
        form = {{QStringLiteral("grant_type"), QStringLiteral("authorization_code")},
            {QStringLiteral("code"), code}, {QStringLiteral("redirect_uri"), m_redirectUri}};
        if (!m_codeVerifier.isEmpty())
            form.append({QStringLiteral("code_verifier"), m_codeVerifier});
        m_codeVerifier.clear();
    }
    requestToken(form, std::move(done), false);
    return true;
}

void OAuth2Session::refreshAccessToken(std::function<void(bool)> done)
{
    QString token;
    bool first = false;
    {
        std::lock_guard lock(m_mutex);
        token = m_refreshToken;
        if (!token.isEmpty()) {
            m_refreshWaiters.push_back(std::move(done));
            first = m_refreshWaiters.size() == 1;
        }
    }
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
            {
                std::lock_guard lock(m_mutex);
                waiters.swap(m_refreshWaiters);
            }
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
    {
        std::lock_guard lock(m_mutex);
        form.append({QStringLiteral("client_id"), m_clientID});
        if (!m_clientSecret.isEmpty())
            form.append({QStringLiteral("client_secret"), m_clientSecret});
    }
    for (const auto& [name, value] : form) {
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(name) + '=' + QUrl::toPercentEncoding(value);
    }
    request.body = body;
    request.setHeader("Content-Type", "application/x-www-form-urlencoded");
    request.setHeader("Accept", "application/json");
    HttpReply* reply = cloudHttpClient().send(std::move(request));
    QObject::connect(reply, &HttpReply::finished, reply, [this, reply, done = std::move(done), refresh] {
        const auto answer = reply->isSuccess() ? CloudDecoders::tokenAnswer(reply->body()) : std::nullopt;
        if (!answer) {
            qCWarning(lcCloud) << (refresh ? "token refresh failed, status" : "sign-in failed, status")
                               << reply->status();
            if (refresh)
                refreshFailed();
            if (done)
                done(false,
                    reply->isSuccess()
                        ? Error {errorDomain(), 1, QStringLiteral("the token answer cannot be read")}
                        : reply->error());
            return;
        }
        store(*answer);
        tokensChanged(refresh);
        if (done)
            done(true, {});
    });
}

void OAuth2Session::store(const TokenAnswer& answer)
{
    std::lock_guard lock(m_mutex);
    m_accessToken = answer.accessToken;
    // Rotating services send a new refresh token each time; the old one is spent.
    if (!answer.refreshToken.isEmpty())
        m_refreshToken = answer.refreshToken;
    m_expiration
        = answer.expiresIn > 0 ? QDateTime::currentDateTimeUtc().addSecs(answer.expiresIn) : QDateTime();
}

} // namespace platform
