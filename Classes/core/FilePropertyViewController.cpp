/*
 * Holds the document shown by the property or Save As screen, titles the screen after it, and
 * proposes its file name.
 */
#include "FilePropertyViewController.h"

#include <QFileInfo>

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
    // Clearing the document empties the title.
    setTitle(m_document ? m_document->localizedName() : QString());
}

QString FilePropertyViewController::proposedFileName() const
{
    if (!m_document)
        return QString();
    const QString name = m_document->localizedName();
    if (m_preferredFileExtension.isEmpty())
        return name;
    // completeBaseName drops only the last extension, so "Report.v2.docx" with "pdf" gives
    // "Report.v2.pdf", and "Notes" gives "Notes.pdf".
    return QFileInfo(name).completeBaseName() + QLatin1Char('.') + m_preferredFileExtension;
}
