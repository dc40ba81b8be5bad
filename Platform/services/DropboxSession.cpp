#include "DropboxSession.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<DropboxSession*> g_shared {nullptr};
}

DropboxSession::DropboxSession(const QString& appKey, const QString& appSecret, Root root)
    : m_appKey(appKey)
    , m_appSecret(appSecret)
    , m_root(root)
{
}

DropboxSession* DropboxSession::sharedSession()
{
    return g_shared.load();
}

void DropboxSession::setSharedSession(DropboxSession* session)
{
    g_shared.store(session);
}

bool DropboxSession::isConfigured() const
{
    return !m_appKey.isEmpty() && !m_appSecret.isEmpty();
}

bool DropboxSession::isLinked() const
{
    std::lock_guard lock(m_mutex);
    return !m_accessToken.isEmpty();
}

void DropboxSession::unlinkAll()
{
    std::lock_guard lock(m_mutex);
    m_accessToken.clear();
}

QString DropboxSession::redirectPrefix() const
{
    return isConfigured() ? QStringLiteral("db-") + m_appKey + QStringLiteral("://") : QString();
}

bool DropboxSession::handleOpenURL(const QUrl& url)
{
    const QString prefix = redirectPrefix();
    if (prefix.isEmpty() || !url.toString().startsWith(prefix))
        return false;
    // The token exchange itself comes with the Dropbox screens.
    return true;
}

} // namespace platform
