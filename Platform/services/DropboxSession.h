#pragma once

#include <mutex>

#include <QString>
#include <QUrl>

namespace platform {

// The Dropbox client's shared session: the app's key and secret (build
// settings), the access root, and the linked account. Without a key and a
// secret the session is not configured: it never links and takes no URL.
class DropboxSession
{
public:
    enum class Root { Dropbox, AppFolder };

    DropboxSession(const QString& appKey, const QString& appSecret, Root root);

    static DropboxSession* sharedSession();
    // Makes `session` the shared one (the application owns it).
    static void setSharedSession(DropboxSession* session);

    bool isConfigured() const;
    bool isLinked() const;
    Root root() const { return m_root; }
    void unlinkAll();

    // Where the sign-in returns to; empty while not configured.
    QString redirectPrefix() const;
    // Takes a sign-in return meant for this session; false for any other URL.
    bool handleOpenURL(const QUrl& url);

private:
    QString m_appKey;
    QString m_appSecret;
    Root m_root;
    mutable std::mutex m_mutex;
    QString m_accessToken;
};

} // namespace platform
