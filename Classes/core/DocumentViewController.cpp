/*
 * Holds the document a document screen works on, captured from the current editing context at
 * construction and replaceable later, and resets that context while keeping its prompt message.
 */
#include "DocumentViewController.h"

#include "Context.h"
#include "Document.h"

DocumentViewController::DocumentViewController(QObject* parent)
    : platform::ViewController(parent)
    , m_document(Context::current()->document())
{
}

DocumentViewController::~DocumentViewController() = default;

void DocumentViewController::resetEditingContext()
{
    // Read before the reset, which discards the old context. A null prompt is not copied into the
    // new one.
    const QString prompt = Context::current()->promptMessage();
    Context::setCurrent(nullptr);
    if (!prompt.isNull())
        Context::current()->setPromptMessage(prompt);
}

void DocumentViewController::setDocument(std::shared_ptr<Document> document)
{
    m_document = std::move(document);
}
