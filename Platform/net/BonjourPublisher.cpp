/*
 * Picks the publisher that new servers get: the factory from setDefaultFactory when one is set,
 * else Avahi. A mutex guards the factory, so it can be replaced while other threads create
 * publishers.
 */
#include "net/BonjourPublisher.h"

#include <mutex>

#include "net/AvahiBonjourPublisher.h"

namespace platform {

namespace {

std::mutex factoryMutex;
BonjourPublisher::Factory& defaultFactory()
{
    static BonjourPublisher::Factory factory;
    return factory;
}

} // namespace

BonjourPublisher::~BonjourPublisher() = default;

std::unique_ptr<BonjourPublisher> BonjourPublisher::createDefault()
{
    std::lock_guard lock(factoryMutex);
    if (defaultFactory())
        return defaultFactory()();
    return std::make_unique<AvahiBonjourPublisher>();
}

void BonjourPublisher::setDefaultFactory(Factory factory)
{
    std::lock_guard lock(factoryMutex);
    defaultFactory() = std::move(factory);
}

} // namespace platform
