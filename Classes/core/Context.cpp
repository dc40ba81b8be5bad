#include "Context.h"

#include "document/Document.h"
#include "spreadsheet/Spreadsheet.h"

namespace {

std::shared_ptr<SheetContext> makeContext()
{
    return std::make_shared<Context>();
}

// Every program that uses the application's context makes it the one the
// sheet engine sees.
const bool g_contextMakerInstalled = (SheetContext::setMaker(&makeContext), true);

} // namespace

Context::Context() = default;

std::shared_ptr<Context> Context::current()
{
    std::shared_ptr<Context> context = std::dynamic_pointer_cast<Context>(SheetContext::current());
    if (!context) {
        // A plain sheet context was set in its place: the application's own
        // replaces it.
        context = std::make_shared<Context>();
        SheetContext::setCurrent(context);
    }
    return context;
}

void Context::setCurrent(std::shared_ptr<Context> context)
{
    SheetContext::setCurrent(std::move(context));
}

std::uint64_t Context::documentGeneration()
{
    return SheetContext::generation();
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
    openSheetReplaced();
}

std::shared_ptr<Spreadsheet> Context::currentSheet() const
{
    return std::dynamic_pointer_cast<Spreadsheet>(document());
}

void Context::setCurrentSheet(const std::shared_ptr<Spreadsheet>& sheet)
{
    setDocument(sheet);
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
