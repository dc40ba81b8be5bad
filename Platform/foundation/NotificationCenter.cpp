#include "NotificationCenter.h"

#include <algorithm>

#include <QThread>

#include "ThreadHandOff.h"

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
    std::vector<Target> here;
    {
        std::lock_guard lock(m_mutex);
        QThread* const thread = QThread::currentThread();
        for (const auto& o : m_observations) {
            if (o.observerKey && !o.observer)
                continue;
            if (!o.name.isEmpty() && o.name != notification.name)
                continue;
            if (o.sender && o.sender != notification.object)
                continue;
            Target target {o.observerKey != nullptr, o.observer, o.handler};
            if (!target.bound || o.observer->thread() == thread) {
                here.push_back(std::move(target));
                continue;
            }
            // Queued while the lock holds off the observer's destruction
            // (its destroyed() clean-up takes the lock); dropped with the
            // observer's events should it go before the delivery.
            platform::handOff::invokeQueued(
                o.observer.data(), [target, notification] { deliver(target, notification); });
        }
    }
    // Outside the lock: a handler may post, observe or stop observing.
    for (const Target& target : here)
        deliver(target, notification);
}

void NotificationCenter::deliver(const Target& target, const Notification& notification)
{
    // An observation removed meanwhile (by an earlier handler of this post,
    // or before a queued delivery came) has let go of its handler.
    const std::shared_ptr<Handler> handler = target.handler.lock();
    if (!handler || (target.bound && !target.observer))
        return;
    (*handler)(notification);
}

} // namespace platform
