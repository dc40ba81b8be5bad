#pragma once

#include <memory>

#include "ui/ViewController.h"

class Document;

// The preview screen for files without an editor of their own. This is its
// frame: the editing context's document, taken when the screen is made; the
// web view and printing come with the preview.
class PreviewViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit PreviewViewController(QObject* parent = nullptr);
    ~PreviewViewController() override;

    std::shared_ptr<Document> document() const { return m_document; }

private:
    std::shared_ptr<Document> m_document;
};
