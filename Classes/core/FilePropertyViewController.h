#pragma once

#include <memory>

#include <QString>

#include "ui/DelegatePointer.h"
#include "ui/ViewController.h"

class Document;
class DocumentControllerDelegate;

// The file property screen, also the Save As screen of the editors: it holds
// the document it is about, the editor to tell about a new place and the save
// type (0 a new document, 1 an existing one). It shows no properties and does
// not rename, move or save.
class FilePropertyViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit FilePropertyViewController(const QString& layoutName = QString(), QObject* parent = nullptr);
    ~FilePropertyViewController() override;

    QString layoutName() const { return m_layoutName; }
    std::shared_ptr<Document> document() const { return m_document; }
    void setDocument(std::shared_ptr<Document> document);
    DocumentControllerDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(DocumentControllerDelegate* delegate) { m_delegate = delegate; }
    int saveType() const { return m_saveType; }
    void setSaveType(int saveType) { m_saveType = saveType; }
    // When not empty, the name proposed for the document carries this
    // extension in place of its own.
    QString preferredFileExtension() const { return m_preferredFileExtension; }
    void setPreferredFileExtension(const QString& extension) { m_preferredFileExtension = extension; }
    // The document's name as the name field first shows it.
    QString proposedFileName() const;

private:
    QString m_layoutName;
    std::shared_ptr<Document> m_document;
    platform::DelegatePointer<DocumentControllerDelegate> m_delegate;
    int m_saveType = 1;
    QString m_preferredFileExtension;
};
