#include "Context.h"

#include "foundation/DispatchQueue.h"

namespace {
std::mutex g_currentMutex;
std::shared_ptr<Context> g_current;
} // namespace

Context::Context() = default;

std::shared_ptr<Context> Context::current()
{
    std::lock_guard lock(g_currentMutex);
    if (!g_current)
        g_current = std::make_shared<Context>();
    return g_current;
}

void Context::setCurrent(std::shared_ptr<Context> context)
{
    // The shared pointer itself is swapped under the lock so that a reader on
    // another thread never sees a half-replaced value.
    std::lock_guard lock(g_currentMutex);
    g_current = std::move(context);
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

#define CONTEXT_PROPERTY(Type, getter, setter, member)                                                        \
    Type Context::getter() const                                                                               \
    {                                                                                                          \
        std::lock_guard lock(m_mutex);                                                                         \
        return member;                                                                                         \
    }                                                                                                          \
    void Context::setter(Type value)                                                                           \
    {                                                                                                          \
        std::lock_guard lock(m_mutex);                                                                         \
        member = std::move(value);                                                                             \
    }

QRectF Context::viewDimensions() const
{
    std::lock_guard lock(m_mutex);
    return m_viewDimensions;
}

void Context::setViewDimensions(const QRectF& rect)
{
    std::lock_guard lock(m_mutex);
    m_viewDimensions = rect;
}

QRectF Context::screenDimensions() const
{
    std::lock_guard lock(m_mutex);
    return m_screenDimensions;
}

void Context::setScreenDimensions(const QRectF& rect)
{
    std::lock_guard lock(m_mutex);
    m_screenDimensions = rect;
}

CONTEXT_PROPERTY(std::optional<Pair>, selectedCell, setSelectedCell, m_selectedCell)
CONTEXT_PROPERTY(std::optional<Pair>, selectedCellTo, setSelectedCellTo, m_selectedCellTo)
CONTEXT_PROPERTY(std::optional<Pair>, clipboardCell, setClipboardCell, m_clipboardCell)
CONTEXT_PROPERTY(std::optional<Pair>, clipboardCellTo, setClipboardCellTo, m_clipboardCellTo)
CONTEXT_PROPERTY(std::optional<Pair>, lastSelectedCell, setLastSelectedCell, m_lastSelectedCell)
CONTEXT_PROPERTY(std::optional<Pair>, lastSelectedCellTo, setLastSelectedCellTo, m_lastSelectedCellTo)
CONTEXT_PROPERTY(std::optional<Pair>, lastClipboardCell, setLastClipboardCell, m_lastClipboardCell)
CONTEXT_PROPERTY(std::optional<Pair>, lastClipboardCellTo, setLastClipboardCellTo, m_lastClipboardCellTo)
CONTEXT_PROPERTY(std::shared_ptr<Document>, document, setDocument, m_document)
CONTEXT_PROPERTY(bool, isModified, setModified, m_modified)

PageNumber Context::lastPage() const
{
    std::lock_guard lock(m_mutex);
    return m_lastPage;
}

void Context::setLastPage(const PageNumber& page)
{
    std::lock_guard lock(m_mutex);
    m_lastPage = page;
}

QString Context::promptMessage() const
{
    std::lock_guard lock(m_mutex);
    return m_promptMessage;
}

void Context::setPromptMessage(const QString& message)
{
    std::lock_guard lock(m_mutex);
    m_promptMessage = message;
}
