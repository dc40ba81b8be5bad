#include "PhotoEditorViewController.h"

#include "core/PhotoDocument.h"

PhotoEditorViewController::PhotoEditorViewController(QObject* parent)
    : DocumentViewController(parent)
{
    if (document())
        setTitle(document()->localizedName());
}

void PhotoEditorViewController::documentUrlChangedTo(
    const QUrl& url, std::function<void(bool success)> completion)
{
    replaceDocument(std::make_shared<PhotoDocument>(url), std::move(completion));
}
