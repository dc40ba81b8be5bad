#include "ParallelPieces.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>

#include "foundation/DispatchQueue.h"

namespace {

// What the caller and its helpers share. Helpers queued on the global queue
// may start only after the caller has returned: they hold this by a shared
// pointer and touch the work only for a piece they claimed, which the caller
// waits for. Every piece is claimed once; after a failure the pieces claimed
// later are skipped.
struct Pieces
{
    size_t count = 0;
    const std::function<void(size_t)>* work = nullptr;
    std::atomic<size_t> next {0};
    std::atomic<bool> failed {false};
    std::mutex mutex;
    std::condition_variable finished;
    size_t done = 0;
    std::exception_ptr failure;

    void run()
    {
        for (size_t piece = next++; piece < count; piece = next++) {
            std::exception_ptr thrown;
            if (!failed) {
                try {
                    (*work)(piece);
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

void ParallelPieces::forEach(size_t pieces, const std::function<void(size_t piece)>& work)
{
    if (pieces == 0)
        return;
    const size_t helpers = std::min<size_t>(std::max(1U, std::thread::hardware_concurrency()), pieces) - 1;
    auto shared = std::make_shared<Pieces>();
    shared->count = pieces;
    shared->work = &work;
    for (size_t i = 0; i < helpers; ++i)
        platform::DispatchQueue::global().async([shared] { shared->run(); });
    shared->run();
    std::unique_lock lock(shared->mutex);
    shared->finished.wait(lock, [&] { return shared->done == pieces; });
    if (shared->failure)
        std::rethrow_exception(shared->failure);
}

size_t ParallelPieces::countFor(size_t size, size_t smallest)
{
    constexpr size_t MaximumPieces = 64;
    return std::clamp<size_t>(size / std::max<size_t>(smallest, 1), 1, MaximumPieces);
}
