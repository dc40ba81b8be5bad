#pragma once

#include <functional>
#include <memory>

#include <QString>

namespace platform {

// Announces a service on the local network (DNS-SD). Publishing failures are
// logged, never fatal: the service works without its announcement.
class BonjourPublisher
{
public:
    virtual ~BonjourPublisher();

    // An empty name lets the publisher use the machine's name.
    virtual void publish(const QString& type, const QString& domain, const QString& name, quint16 port) = 0;
    virtual void unpublish() = 0;

    // The publisher new servers get: Avahi, unless replaced (tests use a null one).
    static std::unique_ptr<BonjourPublisher> createDefault();
    using Factory = std::function<std::unique_ptr<BonjourPublisher>()>;
    static void setDefaultFactory(Factory factory); // an empty factory restores Avahi
};

} // namespace platform
