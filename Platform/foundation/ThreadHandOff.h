#pragma once

// A hand-off between threads through something a race detector cannot see
// into (Qt's event queue, its thread pool): what the sending thread wrote
// before release(token) comes before what the receiving thread does after
// acquire(token). In a ThreadSanitizer build these tell the detector so, and
// it can then tell a real race from a hand-off; elsewhere they are nothing.
#if defined(__SANITIZE_THREAD__)
#define PLATFORM_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define PLATFORM_THREAD_SANITIZER 1
#endif
#endif

#ifdef PLATFORM_THREAD_SANITIZER
#include <sanitizer/tsan_interface.h>
#endif

#include <utility>

#include <QMetaObject>
#include <QObject>

namespace platform::handOff {

inline void release([[maybe_unused]] const void* token)
{
#ifdef PLATFORM_THREAD_SANITIZER
    __tsan_release(const_cast<void*>(token));
#endif
}

inline void acquire([[maybe_unused]] const void* token)
{
#ifdef PLATFORM_THREAD_SANITIZER
    __tsan_acquire(const_cast<void*>(token));
#endif
}

namespace detail {
// The mark of every invokeQueued(): the work it queues is read only on the
// other side, after the acquire, and that side has nothing of its own to key
// a mark by before it reads the work. One mark orders more than each hand-off
// needs, so it may hide a race between two of them; it never reports one.
inline char queuedWork;
} // namespace detail

// Queues `work` on `receiver`'s thread as a queued invokeMethod does (dropped
// should the receiver go first), marked as a hand-off.
template <typename Work> void invokeQueued(QObject* receiver, Work&& work)
{
    release(&detail::queuedWork);
    QMetaObject::invokeMethod(
        receiver,
        [work = std::forward<Work>(work)]() mutable {
            acquire(&detail::queuedWork);
            work();
        },
        Qt::QueuedConnection);
}

} // namespace platform::handOff
