#include "MetadataQuery.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include "foundation/DispatchQueue.h"
#include "foundation/NotificationCenter.h"

namespace platform {

// Shared with the worker, which may outlive the query: the generation tells
// a worker whether its gathering is still wanted.
struct MetadataQuery::State
{
    std::atomic<quint64> generation {0};
    std::atomic<bool> gathering {false};
    mutable std::mutex mutex;
    QList<MetadataItem> results;
    MetadataQuery* owner = nullptr; // cleared when the query goes
};

MetadataQuery::MetadataQuery()
    : m_state(std::make_shared<State>())
{
    m_state->owner = this;
}

MetadataQuery::~MetadataQuery()
{
    stop();
    std::lock_guard lock(m_state->mutex);
    m_state->owner = nullptr;
}

QString MetadataQuery::didFinishGatheringNotification()
{
    return QStringLiteral("NSMetadataQueryDidFinishGatheringNotification");
}

void MetadataQuery::setSearchScopes(const QStringList& folders)
{
    m_scopes = folders;
}

void MetadataQuery::setPredicate(const MetadataPredicate& predicate)
{
    m_predicate = predicate;
}

bool MetadataQuery::start()
{
    m_scopes.removeAll(QString());
    if (m_state->gathering || m_scopes.isEmpty())
        return false;
    m_started = true;
    m_state->gathering = true;
    const quint64 mine = ++m_state->generation;
    std::shared_ptr<State> state = m_state;
    DispatchQueue::global().async([state, mine, scopes = m_scopes, predicate = m_predicate] {
        QList<MetadataItem> items = gather(scopes, predicate, state->generation, mine);
        // The query is no QObject: its shared state, which outlives it, says whether it still wants this.
        dispatchAsyncMain([state, mine, items = std::move(items)]() mutable {
            MetadataQuery* query = nullptr;
            {
                std::lock_guard lock(state->mutex);
                if (state->generation != mine || !state->owner)
                    return;
                state->results = std::move(items);
                state->gathering = false;
                query = state->owner;
            }
            NotificationCenter::defaultCenter().post(didFinishGatheringNotification(), query);
        });
    });
    return true;
}

void MetadataQuery::stop()
{
    ++m_state->generation;
    m_state->gathering = false;
    m_started = false;
}

bool MetadataQuery::isGathering() const
{
    return m_state->gathering;
}

QList<MetadataItem> MetadataQuery::results() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->results;
}

qsizetype MetadataQuery::resultCount() const
{
    std::lock_guard lock(m_state->mutex);
    return m_state->results.size();
}

QList<MetadataItem> MetadataQuery::gather(const QStringList& scopes, const MetadataPredicate& predicate,
    const std::atomic<quint64>& generation, quint64 mine)
{
    QList<MetadataItem> items;
    for (const QString& scope : scopes) {
        // Without FollowSymlinks a symlink to a folder is listed, not entered.
        QDirIterator it(scope, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
            QDirIterator::Subdirectories);
        while (it.hasNext()) {
            if (generation != mine)
                return {};
            it.next();
            const QFileInfo info = it.fileInfo();
            // Folders are not items; they show through the items inside them.
            if (info.isDir() && !info.isSymLink())
                continue;
            MetadataItem item = MetadataItem::fromPath(info.absoluteFilePath());
            if (predicate.evaluate(item))
                items.append(std::move(item));
        }
    }
    return items;
}

} // namespace platform
