#include "DispatchQueue.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace platform {

namespace {

// What the caller of concurrentPerform and its helpers share. A helper may
// start only after the caller has returned: it holds this by a shared pointer
// and touches the work only for an iteration it claimed, which the caller
// waits for. Every iteration is claimed once; after a failure those claimed
// later are skipped.
struct Iterations
{
    size_t count = 0;
    const std::function<void(size_t)>* work = nullptr;
    std::atomic<size_t> next {0};
    std::atomic<bool> failed {false};
    std::mutex mutex;
    std::condition_variable finished;
    size_t done = 0; // guarded by mutex
    std::exception_ptr failure; // guarded by mutex

    void run()
    {
        for (size_t i = next++; i < count; i = next++) {
            std::exception_ptr thrown;
            if (!failed) {
                try {
                    (*work)(i);
                } catch (...) {
                    thrown = std::current_exception();
                    failed = true;
                }
            }
            std::lock_guard lock(mutex);
            if (thrown && !failure)
                failure = thrown;
            if (++done == count)
                finished.notify_all();
        }
    }
};

} // namespace

DispatchQueue::DispatchQueue(const QString& label)
    : m_label(label)
{
    m_worker = std::thread([this] { run(); });
}

DispatchQueue::DispatchQueue(const QString& label, ConcurrentTag)
    : m_label(label)
    , m_concurrent(true)
{
}

DispatchQueue::~DispatchQueue()
{
    if (m_concurrent)
        return;
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_worker.joinable()) {
        if (m_worker.get_id() == std::this_thread::get_id())
            m_worker.detach();
        else
            m_worker.join();
    }
}

DispatchQueue& DispatchQueue::global()
{
    static DispatchQueue queue(QStringLiteral("global queue"), ConcurrentTag {});
    return queue;
}

void DispatchQueue::concurrentPerform(
    size_t iterations, const std::function<void(size_t)>& work, size_t width)
{
    if (iterations == 0)
        return;
    const size_t cores = size_t(std::max(1, QThread::idealThreadCount()));
    width = width == 0 ? cores : std::min(width, cores);
    const size_t helpers = std::min(width, iterations) - 1;
    auto shared = std::make_shared<Iterations>();
    shared->count = iterations;
    shared->work = &work;
    for (size_t i = 0; i < helpers; ++i)
        global().async([shared] { shared->run(); });
    shared->run();
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->done == iterations; });
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}

void DispatchQueue::async(std::function<void()> work)
{
    if (m_concurrent) {
        QThreadPool::globalInstance()->start(std::move(work));
        return;
    }
    {
        std::lock_guard lock(m_mutex);
        m_items.push_back(std::move(work));
    }
    m_wake.notify_one();
}

void DispatchQueue::sync(const std::function<void()>& work)
{
    if (isCurrent()) {
        work();
        return;
    }
    std::mutex doneMutex;
    std::condition_variable doneWake;
    bool done = false;
    async([&] {
        work();
        std::lock_guard lock(doneMutex);
        done = true;
        doneWake.notify_all();
    });
    std::unique_lock lock(doneMutex);
    doneWake.wait(lock, [&] { return done; });
}

void DispatchQueue::after(int milliseconds, std::function<void()> work)
{
    if (m_concurrent) {
        // A serial queue of its own keeps the time; the work then runs here.
        static DispatchQueue timer(QStringLiteral("global queue timer"));
        timer.after(milliseconds, [this, work = std::move(work)]() mutable { async(std::move(work)); });
        return;
    }
    const auto due = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(milliseconds, 0));
    {
        std::lock_guard lock(m_mutex);
        m_delayed.emplace(due, std::move(work));
    }
    m_wake.notify_one();
}

bool DispatchQueue::isCurrent() const
{
    return !m_concurrent && m_worker.get_id() == std::this_thread::get_id();
}

void DispatchQueue::waitUntilIdle()
{
    if (m_concurrent) {
        QThreadPool::globalInstance()->waitForDone();
        return;
    }
    sync([] {});
}

void DispatchQueue::run()
{
    for (;;) {
        std::function<void()> item;
        {
            std::unique_lock lock(m_mutex);
            for (;;) {
                const auto now = std::chrono::steady_clock::now();
                while (!m_delayed.empty() && m_delayed.begin()->first <= now) {
                    m_items.push_back(std::move(m_delayed.begin()->second));
                    m_delayed.erase(m_delayed.begin());
                }
                if (!m_items.empty())
                    break;
                if (m_stopping)
                    return; // drained; delayed work not yet due is dropped
                if (m_delayed.empty())
                    m_wake.wait(lock);
                else
                    m_wake.wait_until(lock, m_delayed.begin()->first);
            }
            item = std::move(m_items.front());
            m_items.pop_front();
        }
        item();
    }
}

bool isMainThread()
{
    auto* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void dispatchAsyncMain(std::function<void()> work)
{
    auto* app = QCoreApplication::instance();
    if (!app)
        return;
    QMetaObject::invokeMethod(app, std::move(work), Qt::QueuedConnection);
}

void dispatchSyncMain(const std::function<void()>& work)
{
    auto* app = QCoreApplication::instance();
    if (!app || isMainThread()) {
        work();
        return;
    }
    // The blocking invoke orders everything the work wrote before this
    // return; callers read their results unlocked on that ordering, which
    // Qt's event queue and semaphore give (out of ThreadSanitizer's sight
    // unless Qt itself is built with it).
    QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

} // namespace platform
