#include "TextDocumentViewController.h"

#include "core/Document.h"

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
