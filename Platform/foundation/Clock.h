#pragma once

#include <optional>

#include <QDateTime>

namespace platform {

// The wall clock, replaceable in tests. Safe to use from any thread.
namespace Clock {

QDateTime now();
// Fixes now() at the given time; nullopt returns to the real clock.
void setNowForTesting(std::optional<QDateTime> now);

} // namespace Clock

} // namespace platform
