#include "CellLifetime.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>

#include "spreadsheet/Cell.h"

namespace {

// Epochs: every retirement moves the epoch on; a guard notes the epoch it
// began in. Cells retired in an epoch are freed once every guard still held
// began after it, as such a guard looked its cells up after they had left
// their sheet. The notes and the epoch are sequentially consistent, so a
// guard's note is seen by any retirement that follows its lookups.
std::atomic<std::uint64_t> g_epoch {1};

struct ThreadNote;

struct Retired
{
    std::uint64_t epoch = 0;
    CellLifetime::Rows cells;
    size_t count = 0;
    std::shared_ptr<const void> object;
};

// The notes of the threads and the retired cells, under one lock. Never
// destroyed: a worker thread may end, and drop its note, after the statics
// of the process are gone.
struct Shared
{
    std::mutex mutex;
    std::vector<ThreadNote*> notes;
    std::deque<Retired> retired;
};

Shared& shared()
{
    static Shared* const instance = new Shared;
    return *instance;
}

std::atomic<bool> g_waiting {false};

// The epoch a thread's outermost guard began in, 0 when it holds none.
struct ThreadNote
{
    std::atomic<std::uint64_t> epoch {0};
    int depth = 0;

    ThreadNote()
    {
        std::lock_guard lock(shared().mutex);
        shared().notes.push_back(this);
    }
    ~ThreadNote()
    {
        std::lock_guard lock(shared().mutex);
        auto& notes = shared().notes;
        notes.erase(std::find(notes.begin(), notes.end(), this));
    }
};

thread_local ThreadNote t_note;

// Takes out what no guard can reach; freed by the caller without the lock.
std::deque<Retired> takeUnreachableLocked()
{
    std::uint64_t oldest = UINT64_MAX;
    for (const ThreadNote* note : shared().notes) {
        const std::uint64_t epoch = note->epoch.load();
        if (epoch)
            oldest = std::min(oldest, epoch);
    }
    std::deque<Retired>& retired = shared().retired;
    std::deque<Retired> freed;
    while (!retired.empty() && retired.front().epoch < oldest) {
        freed.push_back(std::move(retired.front()));
        retired.pop_front();
    }
    g_waiting = !retired.empty();
    return freed;
}

void collect()
{
    std::deque<Retired> freed;
    {
        std::lock_guard lock(shared().mutex);
        freed = takeUnreachableLocked();
    }
}

void retireLocked(Retired retired)
{
    retired.epoch = g_epoch.fetch_add(1);
    shared().retired.push_back(std::move(retired));
    g_waiting = true;
}

} // namespace

CellLifetime::Guard::Guard()
{
    ThreadNote& note = t_note;
    if (note.depth++ == 0)
        note.epoch.store(g_epoch.load());
}

CellLifetime::Guard::~Guard()
{
    ThreadNote& note = t_note;
    if (--note.depth > 0)
        return;
    note.epoch.store(0);
    if (g_waiting.load(std::memory_order_relaxed))
        collect();
}

void CellLifetime::retire(Rows cells)
{
    size_t count = 0;
    for (const auto& row : cells)
        count += row.size();
    std::deque<Retired> freed;
    {
        std::lock_guard lock(shared().mutex);
        retireLocked(Retired {0, std::move(cells), count});
        freed = takeUnreachableLocked();
    }
}

void CellLifetime::retire(std::vector<CellSlot> cells)
{
    Rows rows;
    rows.push_back(std::move(cells));
    retire(std::move(rows));
}

void CellLifetime::retire(std::shared_ptr<const void> object)
{
    std::deque<Retired> freed;
    {
        std::lock_guard lock(shared().mutex);
        retireLocked(Retired {0, {}, 0, std::move(object)});
        freed = takeUnreachableLocked();
    }
}

size_t CellLifetime::waitingCount()
{
    std::lock_guard lock(shared().mutex);
    size_t count = 0;
    for (const Retired& retired : shared().retired)
        count += retired.count;
    return count;
}
