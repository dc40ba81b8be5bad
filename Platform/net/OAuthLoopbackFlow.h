#pragma once

#include <functional>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QUrl>

#include "foundation/Error.h"

class QTcpServer;
class QTcpSocket;

namespace platform {

// The desktop side of an OAuth sign-in (RFC 8252): the sign-in page opens in
// the user's browser and the service sends the browser back to a listener on
// 127.0.0.1, whose address is the redirect address. The flow makes a random
// `state` and a PKCE S256 verifier and challenge. It takes one return that
// carries its state, then stops listening; it also stops on cancel() and
// after kTimeoutMs. Returns with another state are answered 400 and ignored.
class OAuthLoopbackFlow : public QObject
{
    Q_OBJECT
public:
    static constexpr int kTimeoutMs = 10 * 60 * 1000;
    static constexpr const char* kCallbackPath = "/oauth/callback";

    using BrowserOpener = std::function<bool(const QUrl&)>;
    // How sign-in pages are opened (default: the desktop's browser); tests and
    // tools put their own here. Main thread only.
    static void setBrowserOpener(BrowserOpener opener);
    static bool openInBrowser(const QUrl& url);

    explicit OAuthLoopbackFlow(QObject* parent = nullptr);
    ~OAuthLoopbackFlow() override;

    // Listens on 127.0.0.1 at `port` (0: any free one).
    bool listen(quint16 port, Error* error = nullptr);
    // "http://127.0.0.1:<port>/oauth/callback" once listening.
    QString redirectUri() const;
    QString state() const { return m_state; }
    QString codeVerifier() const { return m_verifier; }
    QString codeChallenge() const; // base64url(SHA-256(verifier))
    bool isListening() const;

    bool openBrowser(const QUrl& signInPage);
    void setTimeout(int milliseconds) { m_timeout.setInterval(milliseconds); }
    void cancel();

    enum ErrorCode : int { CannotListen = 1 };
    static QString errorDomain(); // "OAuthLoopbackFlow"

signals:
    // The return address, once, with this flow's state.
    void returned(const QUrl& url);
    // Listening stopped: after the return, on cancel() or after the timeout.
    void ended(bool returned);

private:
    void accept();
    void readFrom(QTcpSocket* socket);
    void stop(bool returned);

    QTcpServer* m_server = nullptr;
    QString m_state;
    QString m_verifier;
    QTimer m_timeout;
    bool m_ended = false;
};

inline QString errorDomainOf(OAuthLoopbackFlow::ErrorCode)
{
    return OAuthLoopbackFlow::errorDomain();
}

} // namespace platform
