#pragma once

#include <functional>
#include <memory>

#include <QUrl>

class Document;

// Answered by every document editor, so that the file property screen can
// hand it the document's new place after a Save As, a rename or a move.
class DocumentControllerDelegate
{
public:
    virtual ~DocumentControllerDelegate();

    // Makes a document of the editor's own kind for `url`, makes it the
    // edited document, opens it, refreshes the screen and then calls the
    // handler (on the main thread) with whether the open succeeded.
    virtual void documentUrlChangedTo(const QUrl& url, std::function<void(bool success)> completion) = 0;
    virtual std::shared_ptr<Document> document() const = 0;
    virtual void setDocument(std::shared_ptr<Document> document) = 0;
};
