#include "PaintViewController.h"

#include "core/PhotoDocument.h"

PaintViewController::PaintViewController(QObject* parent)
    : DocumentViewController(parent)
{
    if (document())
        setTitle(document()->localizedName());
}

void PaintViewController::documentUrlChangedTo(const QUrl& url, std::function<void(bool success)> completion)
{
    // Paintings are PNG pictures, held as photo documents.
    replaceDocument(std::make_shared<PhotoDocument>(url), std::move(completion));
}
