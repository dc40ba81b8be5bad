#include "FilePropertyViewController.h"

#include "Document.h"
#include "DocumentControllerDelegate.h"

FilePropertyViewController::FilePropertyViewController(const QString& layoutName, QObject* parent)
    : platform::ViewController(parent)
    , m_layoutName(layoutName)
{
}

FilePropertyViewController::~FilePropertyViewController() = default;

void FilePropertyViewController::setDocument(std::shared_ptr<Document> document)
{
    m_document = std::move(document);
    setTitle(m_document ? m_document->localizedName() : QString());
}
