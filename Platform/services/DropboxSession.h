#pragma once

#include <functional>

#include <QString>
#include <QUrl>

#include "services/OAuth2Session.h"

namespace platform {

// The Dropbox client's shared session: the app's key and secret (build
// settings), the access root, and the linked account, whose token lives in
// the keychain item "dropbox_access_token" and in memory only. Without a key
// and a secret the session is not configured: it never links and takes no
// URL. Dropbox tokens do not expire and cannot be refreshed.
class DropboxSession : public OAuth2Session
{
public:
    enum class Root { Dropbox, AppFolder };

    static QString keychainKey(); // "dropbox_access_token"

    DropboxSession(const QString& appKey, const QString& appSecret, Root root);

    static DropboxSession* sharedSession();
    // Makes `session` the shared one (the application owns it).
    static void setSharedSession(DropboxSession* session);

    bool isConfigured() const;
    bool isLinked() const;
    Root root() const { return m_root; }
    // The root's name in request paths: "dropbox" or "sandbox".
    QString rootName() const;
    // Takes the token kept in the keychain, if any.
    void restoreLink();
    // Forgets the token, also in the keychain.
    void unlinkAll();

    // The return address of the link in progress; empty while none is.
    QString redirectPrefix() const;
    // Takes a sign-in return meant for this session (false for any other
    // URL) and exchanges its code for a token; `done` hears whether the
    // account is linked then.
    bool handleOpenURL(const QUrl& url, std::function<void(bool linked)> done = {});

protected:
    void tokensChanged(bool refreshed) override;
    void forgetStoredSignIn() override;
    QUrl tokenUrl() const override;
    QUrl authorizePage() const override;

private:
    Root m_root;
};

} // namespace platform
