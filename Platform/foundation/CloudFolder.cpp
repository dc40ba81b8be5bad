/*
 * Stores the user's chosen sync folder in the user defaults and derives a signed-in state and a
 * hex SHA-256 identity token from it. refresh() recomputes the token; noteToken() compares it with
 * the last one under the mutex and, when it moved, emits identityChanged() on the object's thread.
 * A watcher made by the first refresh() watches the deepest existing folder of the stored path and
 * that folder's parent, and each change there calls refresh() again.
 */
#include "CloudFolder.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QThread>

#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"
#include "foundation/Paths.h"
#include "foundation/UserDefaults.h"

namespace platform {

CloudFolder::CloudFolder()
{
    // The first caller may be a worker thread (the container look-up); the
    // watcher and the signal belong to the main thread.
    if (auto* app = QCoreApplication::instance(); app && thread() != app->thread())
        moveToThread(app->thread());
    // Seeds the last token, so the first refresh() emits only when the folder changed since
    // construction.
    m_lastToken = identityToken();
}

CloudFolder& CloudFolder::shared()
{
    // Never deleted, so it stays valid through the process's static destruction.
    static CloudFolder* folder = new CloudFolder; // lives as long as the process
    return *folder;
}

QString CloudFolder::settingsKey()
{
    return QStringLiteral("cloudFolder");
}

QString CloudFolder::containerPath() const
{
    const QString path = UserDefaults::standard().stringForKey(settingsKey());
    // A relative path, or one that no longer names a folder, counts as no folder at all, which is
    // what signs the account out.
    if (path.isEmpty() || !path.startsWith(QLatin1Char('/')) || !QFileInfo(path).isDir())
        return QString();
    return path;
}

void CloudFolder::setContainerPath(const QString& path)
{
    if (path.isEmpty())
        UserDefaults::standard().remove(settingsKey());
    else
        UserDefaults::standard().setValue(settingsKey(), QDir::cleanPath(path));
    refresh();
}

bool CloudFolder::isSignedIn() const
{
    return !containerPath().isEmpty();
}

QByteArray CloudFolder::identityToken() const
{
    const QString path = containerPath();
    if (path.isEmpty())
        return QByteArray();
    const auto canonical = Paths::canonicalPath(path);
    if (!canonical)
        return QByteArray();
    return QCryptographicHash::hash(canonical->toUtf8(), QCryptographicHash::Sha256).toHex();
}

QString CloudFolder::defaultUbiquityContainer() const
{
    return containerPath();
}

void CloudFolder::refresh()
{
    noteToken(identityToken());
    // Runs at once when called on the object's thread, and is otherwise queued to it, since the
    // watcher lives there.
    QMetaObject::invokeMethod(
        this, [this] { updateWatch(); }, Qt::AutoConnection);
}

void CloudFolder::noteToken(const QByteArray& token)
{
    {
        std::lock_guard lock(m_mutex);
        // Equal tokens, two empty ones included, report nothing.
        if (token == m_lastToken)
            return;
        m_lastToken = token;
    }
    qCInfo(lcCloud) << "cloud folder identity changed; signed in:" << !token.isEmpty();
    QMetaObject::invokeMethod(
        this, [this] { emit identityChanged(); }, Qt::AutoConnection);
}

void CloudFolder::updateWatch()
{
    // Watches the folder (its removal) and its parent (its return).
    if (!m_watcher) {
        m_watcher = new QFileSystemWatcher(this);
        connect(m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { refresh(); });
    }
    const QString stored = UserDefaults::standard().stringForKey(settingsKey());
    QStringList wanted;
    if (!stored.isEmpty() && stored.startsWith(QLatin1Char('/'))) {
        // Example: for /a/b/c with c removed, /a/b is the deepest existing folder, so /a/b and its
        // parent are watched, and the return of c changes /a/b and calls refresh().
        for (QString path = stored; !path.isEmpty() && path != QLatin1String("/");
             path = Paths::deletingLastComponent(path)) {
            if (QFileInfo(path).isDir()) {
                wanted << path;
                const QString parent = Paths::deletingLastComponent(path);
                if (parent != path && !parent.isEmpty())
                    wanted << parent;
                break;
            }
        }
    }
    const QStringList watched = m_watcher->directories();
    for (const QString& path : watched) {
        if (!wanted.contains(path))
            m_watcher->removePath(path);
    }
    for (const QString& path : std::as_const(wanted)) {
        if (!watched.contains(path))
            m_watcher->addPath(path);
    }
}

} // namespace platform
