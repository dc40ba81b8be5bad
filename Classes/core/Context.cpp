#include "Context.h"

#include <atomic>

#include "foundation/DispatchQueue.h"

namespace {
std::mutex g_currentMutex;
std::shared_ptr<Context> g_current;
std::atomic<std::uint64_t> g_documentGeneration {1};
} // namespace

Context::Context() = default;

std::shared_ptr<Context> Context::current()
{
    std::lock_guard lock(g_currentMutex);
    if (!g_current) {
        g_current = std::make_shared<Context>();
        ++g_documentGeneration;
    }
    return g_current;
}

std::uint64_t Context::documentGeneration()
{
    return g_documentGeneration.load(std::memory_order_acquire);
}

void Context::setCurrent(std::shared_ptr<Context> context)
{
    // The shared pointer itself is swapped under the lock so that a reader on
    // another thread never sees a half-replaced value.
    std::lock_guard lock(g_currentMutex);
    g_current = std::move(context);
    ++g_documentGeneration;
}

platform::DispatchQueue& Context::iCloudQueue()
{
    static platform::DispatchQueue queue(QStringLiteral("iCloud queue"));
    return queue;
}

void Context::resetSpreadsheetSettings()
{
    std::lock_guard lock(m_mutex);
    m_selectedCell = Pair(0, 0);
    m_selectedCellTo = Pair(0, 0);
    m_clipboardCell.reset();
    m_clipboardCellTo.reset();
    m_lastSelectedCell = Pair(0, 0);
    m_lastSelectedCellTo = Pair(0, 0);
    m_lastClipboardCell = Pair(0, 0);
    m_lastClipboardCellTo = Pair(0, 0);
    m_lastPage = PageNumber(-1, -1);
}

// Every field is read and replaced whole under the context's lock.
#define CONTEXT_PROPERTY(Type, getter, setter, member)                                                       \
    Type Context::getter() const                                                                             \
    {                                                                                                        \
        std::lock_guard lock(m_mutex);                                                                       \
        return member;                                                                                       \
    }                                                                                                        \
    void Context::setter(const Type& value)                                                                  \
    {                                                                                                        \
        std::lock_guard lock(m_mutex);                                                                       \
        member = value;                                                                                      \
    }

CONTEXT_PROPERTY(QRectF, viewDimensions, setViewDimensions, m_viewDimensions)
CONTEXT_PROPERTY(QRectF, screenDimensions, setScreenDimensions, m_screenDimensions)
CONTEXT_PROPERTY(std::optional<Pair>, selectedCell, setSelectedCell, m_selectedCell)
CONTEXT_PROPERTY(std::optional<Pair>, selectedCellTo, setSelectedCellTo, m_selectedCellTo)
CONTEXT_PROPERTY(std::optional<Pair>, clipboardCell, setClipboardCell, m_clipboardCell)
CONTEXT_PROPERTY(std::optional<Pair>, clipboardCellTo, setClipboardCellTo, m_clipboardCellTo)
CONTEXT_PROPERTY(std::optional<Pair>, lastSelectedCell, setLastSelectedCell, m_lastSelectedCell)
CONTEXT_PROPERTY(std::optional<Pair>, lastSelectedCellTo, setLastSelectedCellTo, m_lastSelectedCellTo)
CONTEXT_PROPERTY(std::optional<Pair>, lastClipboardCell, setLastClipboardCell, m_lastClipboardCell)
CONTEXT_PROPERTY(std::optional<Pair>, lastClipboardCellTo, setLastClipboardCellTo, m_lastClipboardCellTo)
CONTEXT_PROPERTY(PageNumber, lastPage, setLastPage, m_lastPage)

std::shared_ptr<Document> Context::document() const
{
    std::lock_guard lock(m_mutex);
    return m_document;
}

void Context::setDocument(const std::shared_ptr<Document>& document)
{
    std::lock_guard lock(m_mutex);
    m_document = document;
    ++g_documentGeneration;
}

CONTEXT_PROPERTY(QString, promptMessage, setPromptMessage, m_promptMessage)

#undef CONTEXT_PROPERTY

bool Context::isModified() const
{
    std::lock_guard lock(m_mutex);
    return m_modified;
}

void Context::setModified(bool modified)
{
    std::lock_guard lock(m_mutex);
    m_modified = modified;
}
