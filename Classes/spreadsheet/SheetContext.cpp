/*
 * Holds the process-wide context in g_current behind a mutex, made on first use by the installed
 * maker or as a plain context. g_generation moves on each time the context or its open sheet is
 * replaced, so readers can compare it and keep cached lookups until it changes.
 */
#include "SheetContext.h"

#include <atomic>

#include "spreadsheet/Spreadsheet.h"

namespace {
std::mutex g_currentMutex;
std::shared_ptr<SheetContext> g_current;
SheetContext::Maker g_maker = nullptr;
std::atomic<std::uint64_t> g_generation {1};
} // namespace

SheetContext::SheetContext() = default;

SheetContext::~SheetContext() = default;

std::shared_ptr<SheetContext> SheetContext::current()
{
    std::lock_guard lock(g_currentMutex);
    if (!g_current) {
        // Making a context counts as replacing it.
        g_current = g_maker ? g_maker() : std::make_shared<SheetContext>();
        ++g_generation;
    }
    return g_current;
}

void SheetContext::setCurrent(std::shared_ptr<SheetContext> context)
{
    // The shared pointer itself is swapped under the lock so that a reader on
    // another thread never sees a half-replaced value.
    std::lock_guard lock(g_currentMutex);
    g_current = std::move(context);
    // Setting none also moves the generation, and the next current() moves it again when it makes
    // a fresh one.
    ++g_generation;
}

std::uint64_t SheetContext::generation()
{
    return g_generation.load(std::memory_order_acquire);
}

void SheetContext::setMaker(Maker maker)
{
    std::lock_guard lock(g_currentMutex);
    g_maker = maker;
}

void SheetContext::openSheetReplaced()
{
    // The counter is atomic, so no lock is taken here.
    ++g_generation;
}

std::shared_ptr<Spreadsheet> SheetContext::currentSheet() const
{
    std::lock_guard lock(m_mutex);
    return m_sheet;
}

void SheetContext::setCurrentSheet(const std::shared_ptr<Spreadsheet>& sheet)
{
    std::lock_guard lock(m_mutex);
    m_sheet = sheet;
    // The generation moves after the new sheet is stored.
    openSheetReplaced();
}
