#pragma once

#include <memory>

#include "ui/ViewController.h"

class Document;

// The base of the document screens: the document they show, taken from the
// editing context when the screen is made. Save, Save As and Discard come
// with the viewer base.
class DocumentViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit DocumentViewController(QObject* parent = nullptr);
    ~DocumentViewController() override;

    std::shared_ptr<Document> document() const { return m_document; }
    virtual void setDocument(std::shared_ptr<Document> document);

protected:
    // Leaves the editing context to a fresh one, as an editor does when it
    // goes away; the sharing status line carries over.
    static void resetEditingContext();

private:
    std::shared_ptr<Document> m_document;
};
