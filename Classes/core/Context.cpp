/*
 * Holds the process-wide Context behind a global shared pointer guarded by its own mutex;
 * current() makes it on first use and setCurrent() swaps it. Each instance guards its own fields
 * with its member mutex. A global atomic counter rises whenever the shared context is made or
 * replaced, or any context's document is set.
 */
#include "Context.h"

#include <atomic>

#include "document/Document.h"

namespace {
std::mutex g_contextMutex;
std::shared_ptr<Context> g_context;
// Starts at 1 and only rises, so readers may treat a changed value as a reason to look again.
std::atomic<std::uint64_t> g_documentGeneration {1};
} // namespace

Context::Context() = default;

std::shared_ptr<Context> Context::current()
{
    std::lock_guard lock(g_contextMutex);
    if (!g_context) {
        g_context = std::make_shared<Context>();
        ++g_documentGeneration;
    }
    return g_context;
}

void Context::setCurrent(std::shared_ptr<Context> context)
{
    // The shared pointer itself is swapped under the lock so that a reader on
    // another thread never sees a half-replaced value.
    std::lock_guard lock(g_contextMutex);
    g_context = std::move(context);
    ++g_documentGeneration;
}

std::uint64_t Context::documentGeneration()
{
    return g_documentGeneration.load(std::memory_order_acquire);
}

platform::DispatchQueue& Context::iCloudQueue()
{
    return Document::documentQueue();
}

std::shared_ptr<Document> Context::document() const
{
    std::lock_guard lock(m_mutex);
    return m_document;
}

void Context::setDocument(const std::shared_ptr<Document>& document)
{
    std::lock_guard lock(m_mutex);
    m_document = document;
    // Rises for a document set on any context, not only the shared one.
    ++g_documentGeneration;
}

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
