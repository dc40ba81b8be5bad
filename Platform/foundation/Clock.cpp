/*
 * Returns the real time or a time a test fixed; one mutex guards the override, so any thread may
 * read or set it.
 */
#include "Clock.h"

#include <mutex>

namespace platform::Clock {

namespace {
std::mutex g_mutex;
std::optional<QDateTime> g_fixedNow;
} // namespace

QDateTime now()
{
    std::lock_guard lock(g_mutex);
    return g_fixedNow ? *g_fixedNow : QDateTime::currentDateTime();
}

void setNowForTesting(std::optional<QDateTime> now)
{
    std::lock_guard lock(g_mutex);
    g_fixedNow = std::move(now);
}

} // namespace platform::Clock
