#pragma once

#include "core/DocumentViewController.h"

// The text editor screen. This is its frame: the editing context's text
// document; the editor and its toolbar come with the text editor.
class TextDocumentViewController : public DocumentViewController
{
    Q_OBJECT
public:
    explicit TextDocumentViewController(QObject* parent = nullptr);
    // The editor leaves the editing context to a fresh one.
    ~TextDocumentViewController() override;

    void documentUrlChangedTo(const QUrl& url, std::function<void(bool success)> completion) override;
};
