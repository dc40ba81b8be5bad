#include "DispatchQueue.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

namespace platform {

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
    std::thread([this, milliseconds, work = std::move(work)]() mutable {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        async(std::move(work));
    }).detach();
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
            m_wake.wait(lock, [this] { return m_stopping || !m_items.empty(); });
            if (m_items.empty())
                return; // stopping and drained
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
    QMetaObject::invokeMethod(app, work, Qt::BlockingQueuedConnection);
}

} // namespace platform
