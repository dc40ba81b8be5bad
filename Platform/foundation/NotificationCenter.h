#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

namespace platform {

struct Notification
{
    QString name;
    const void* object = nullptr; // the sender, compared by identity
    QVariantMap userInfo;
};

// Named notifications. A handler observing for a QObject runs on that
// object's thread, as a queued connection would: at once when the poster is on
// that thread, otherwise from that thread's event loop, and never once the
// object is gone or its observation removed. A handler observing for no
// object runs at once on the poster's thread. An observation made for a
// QObject is removed when that object is destroyed.
class NotificationCenter
{
public:
    using Handler = std::function<void(const Notification&)>;

    NotificationCenter() = default;
    ~NotificationCenter(); // observers may outlive a center of their own
    NotificationCenter(const NotificationCenter&) = delete;
    NotificationCenter& operator=(const NotificationCenter&) = delete;

    static NotificationCenter& defaultCenter();

    // Observes `name` (all names when empty) from `sender` (any sender when null).
    // Returns an id usable with removeObservation().
    quint64 addObserver(QObject* observer, const QString& name, const void* sender, Handler handler);
    void removeObserver(QObject* observer, const QString& name = QString(), const void* sender = nullptr);
    void removeObservation(quint64 id);

    void post(const QString& name, const void* sender = nullptr, const QVariantMap& userInfo = {});
    void post(const Notification& notification);

private:
    struct Target
    {
        bool bound; // observing for an object, which must still live
        QPointer<QObject> observer;
        std::weak_ptr<Handler> handler;
    };
    static void deliver(const Target& target, const Notification& notification);

    struct Observation
    {
        quint64 id;
        QObject* observerKey;
        QPointer<QObject> observer;
        QString name;
        const void* sender;
        std::shared_ptr<Handler> handler; // the only owner: gone with the observation
    };

    std::mutex m_mutex;
    std::vector<Observation> m_observations;
    std::unordered_map<QObject*, QMetaObject::Connection> m_watchedObservers; // their destroyed() connections
    quint64 m_nextId = 1;
};

} // namespace platform
