#include "TextDocumentViewController.h"

#include "core/Document.h"
#include "core/TextDocument.h"

TextDocumentViewController::TextDocumentViewController(QObject* parent)
    : DocumentViewController(parent)
{
    if (document())
        setTitle(document()->localizedName());
}

TextDocumentViewController::~TextDocumentViewController()
{
    resetEditingContext();
}

void TextDocumentViewController::documentUrlChangedTo(
    const QUrl& url, std::function<void(bool success)> completion)
{
    replaceDocument(std::make_shared<TextDocument>(url), std::move(completion));
}
