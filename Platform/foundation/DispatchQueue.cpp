#include "DispatchQueue.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QRunnable>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#include "ThreadHandOff.h"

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

// Each hand-off to another thread through Qt (its event queue, its thread
// pool) is marked with the address of what is handed over: released once it
// is whole, acquired before anything in it is read on the other side.

class PoolWork final : public QRunnable
{
public:
    explicit PoolWork(std::function<void()> work)
        : m_work(std::move(work))
    {
    }

    void run() override
    {
        handOff::acquire(this);
        m_work();
    }

private:
    std::function<void()> m_work;
};

// Work for the main thread, and what to call once it is done with, run or
// dropped with the main thread's event queue.
class MainThreadWork final : public QEvent
{
public:
    static Type kind()
    {
        static const auto registered = Type(registerEventType());
        return registered;
    }

    explicit MainThreadWork(std::function<void()> work, std::function<void()> finished = {})
        : QEvent(kind())
        , m_work(std::move(work))
        , m_finished(std::move(finished))
    {
    }
    ~MainThreadWork() override
    {
        if (m_finished)
            m_finished();
    }

    void run() { m_work(); }

private:
    std::function<void()> m_work;
    std::function<void()> m_finished;
};

class MainThreadReceiver final : public QObject
{
public:
    bool event(QEvent* event) override
    {
        handOff::acquire(event);
        if (event->type() != MainThreadWork::kind())
            return QObject::event(event);
        static_cast<MainThreadWork*>(event)->run();
        return true;
    }
};

// Hands the work to the main thread's event queue, in order with everything
// else posted there.
void postToMain(QCoreApplication* app, MainThreadWork* work)
{
    // Lives as long as the process, in the main thread.
    static QObject* const receiver = [app] {
        auto* object = new MainThreadReceiver;
        object->moveToThread(app->thread());
        return object;
    }();
    handOff::release(work);
    QCoreApplication::postEvent(receiver, work);
}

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
        auto* item = new PoolWork(std::move(work));
        handOff::release(item);
        QThreadPool::globalInstance()->start(item);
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
    postToMain(app, new MainThreadWork(std::move(work)));
}

void dispatchSyncMain(const std::function<void()>& work)
{
    auto* app = QCoreApplication::instance();
    if (!app || isMainThread()) {
        work();
        return;
    }
    // Callers read what the work wrote unlocked once this returns: the
    // lock below orders it. The caller goes on also when the main thread's
    // queue drops the work unrun.
    std::mutex mutex;
    std::condition_variable wake;
    bool finished = false;
    postToMain(app,
        new MainThreadWork([&work] { work(); },
            [&] {
                std::lock_guard lock(mutex);
                finished = true;
                wake.notify_all();
            }));
    std::unique_lock lock(mutex);
    wake.wait(lock, [&] { return finished; });
}

} // namespace platform
