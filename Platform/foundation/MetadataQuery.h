#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include <QList>
#include <QString>
#include <QStringList>

#include "foundation/MetadataItem.h"
#include "foundation/MetadataPredicate.h"

namespace platform {

// A search over the items of the cloud folder. start() walks the search
// scopes on a worker thread (symlinks are listed, never entered), keeps the
// items the predicate accepts, and then, on the main thread, replaces the
// results and posts didFinishGatheringNotification() with the query as sender.
// stop() abandons a gathering in flight: it never posts.
class MetadataQuery
{
public:
    MetadataQuery();
    ~MetadataQuery();

    MetadataQuery(const MetadataQuery&) = delete;
    MetadataQuery& operator=(const MetadataQuery&) = delete;

    static QString didFinishGatheringNotification(); // "NSMetadataQueryDidFinishGatheringNotification"

    // Absolute folders to search; items below them at any depth are candidates.
    void setSearchScopes(const QStringList& folders);
    void setPredicate(const MetadataPredicate& predicate);

    // Starts gathering; answers false while a gathering is already running
    // (stop first) or when no scope is set.
    bool start();
    void stop();
    bool isGathering() const;

    // A snapshot of the last finished gathering.
    QList<MetadataItem> results() const;
    qsizetype resultCount() const;

private:
    struct State;
    static QList<MetadataItem> gather(const QStringList& scopes, const MetadataPredicate& predicate,
        const std::atomic<quint64>& generation, quint64 mine);

    std::shared_ptr<State> m_state;
    QStringList m_scopes;
    MetadataPredicate m_predicate;
    bool m_started = false;
};

} // namespace platform
