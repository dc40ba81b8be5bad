#include "NotificationCenter.h"

#include <algorithm>

namespace platform {

NotificationCenter& NotificationCenter::defaultCenter()
{
    static NotificationCenter center;
    return center;
}

NotificationCenter::~NotificationCenter()
{
    std::lock_guard lock(m_mutex);
    for (const auto& [observer, connection] : m_watchedObservers)
        QObject::disconnect(connection);
}

quint64 NotificationCenter::addObserver(
    QObject* observer, const QString& name, const void* sender, Handler handler)
{
    std::lock_guard lock(m_mutex);
    const quint64 id = m_nextId++;
    // One destroyed() connection per living observer, however often it stops
    // and starts observing.
    if (observer && !m_watchedObservers.contains(observer)) {
        m_watchedObservers.emplace(observer,
            QObject::connect(
                observer, &QObject::destroyed, observer,
                [this, observer] {
                    std::lock_guard lock(m_mutex);
                    std::erase_if(m_observations,
                        [observer](const Observation& o) { return o.observerKey == observer; });
                    m_watchedObservers.erase(observer);
                },
                Qt::DirectConnection));
    }
    m_observations.push_back({id, observer, QPointer<QObject>(observer), name, sender,
        std::make_shared<Handler>(std::move(handler))});
    return id;
}

void NotificationCenter::removeObserver(QObject* observer, const QString& name, const void* sender)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_observations, [&](const Observation& o) {
        return o.observerKey == observer && (name.isEmpty() || o.name == name)
            && (!sender || o.sender == sender);
    });
}

void NotificationCenter::removeObservation(quint64 id)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_observations, [id](const Observation& o) { return o.id == id; });
}

void NotificationCenter::post(const QString& name, const void* sender, const QVariantMap& userInfo)
{
    post(Notification {name, sender, userInfo});
}

void NotificationCenter::post(const Notification& notification)
{
    std::vector<std::pair<quint64, std::shared_ptr<Handler>>> targets;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& o : m_observations) {
            if (o.observerKey && !o.observer)
                continue;
            if (!o.name.isEmpty() && o.name != notification.name)
                continue;
            if (o.sender && o.sender != notification.object)
                continue;
            targets.emplace_back(o.id, o.handler);
        }
    }
    for (const auto& target : targets) {
        const quint64 id = target.first;
        const std::shared_ptr<Handler>& handler = target.second;
        {
            // Skip observations removed by an earlier handler of this post.
            std::lock_guard lock(m_mutex);
            if (std::none_of(m_observations.begin(), m_observations.end(),
                    [id](const Observation& o) { return o.id == id; }))
                continue;
        }
        (*handler)(notification);
    }
}

} // namespace platform
