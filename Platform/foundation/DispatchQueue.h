#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <QString>

namespace platform {

// A named queue of work items. A serial queue runs its items one at a time, in
// the order they were queued, on a worker thread of its own; the global queue
// runs them concurrently on Qt's thread pool.
class DispatchQueue
{
public:
    explicit DispatchQueue(const QString& label);
    ~DispatchQueue(); // finishes the queued items, then stops the worker

    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    static DispatchQueue& global();
    // Runs work(i) for each i below `iterations`, in no set order, and
    // returns when all are done. They are shared among the global queue's
    // threads and the calling one, at most `width` at once (0: one per core).
    // The caller takes iterations itself and waits only for those already
    // under way, never for a free pool thread, so a pool thread may call this
    // too. An exception from work stops the iterations not yet started and is
    // thrown again here.
    static void concurrentPerform(
        size_t iterations, const std::function<void(size_t iteration)>& work, size_t width = 0);

    QString label() const { return m_label; }
    bool isSerial() const { return !m_concurrent; }

    void async(std::function<void()> work);
    // Runs the work on the queue and waits for it; on the queue's own thread
    // it runs directly instead of deadlocking.
    void sync(const std::function<void()>& work);
    // Runs the work after the given delay (milliseconds). Work still waiting
    // for its time when a serial queue is destroyed is dropped.
    void after(int milliseconds, std::function<void()> work);

    bool isCurrent() const; // true on this serial queue's worker thread
    void waitUntilIdle(); // waits until every item queued so far has run

private:
    struct ConcurrentTag
    {
    };
    DispatchQueue(const QString& label, ConcurrentTag);
    void run();

    QString m_label;
    bool m_concurrent = false;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_items;
    std::multimap<std::chrono::steady_clock::time_point, std::function<void()>> m_delayed;
    bool m_stopping = false;
    std::thread m_worker;
};

bool isMainThread();
// Posts the work to the main thread's event loop. For work that reaches an
// object which may be gone by then, see MainHandBack.h.
void dispatchAsyncMain(std::function<void()> work);
// Runs the work on the main thread and waits for it; on the main thread it
// calls the work directly.
void dispatchSyncMain(const std::function<void()>& work);

} // namespace platform
