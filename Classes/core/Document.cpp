/*
 * Holds a document's bytes behind a mutex, so the document queue and other threads can read and
 * replace them. loadFromContents and contentsForType pass those bytes in and out unchanged.
 * Closing is routed through one shared serial queue. Static helpers derive the paths of the hidden
 * companion files kept beside a document.
 */
#include "Document.h"

#include <QDir>
#include <QFileInfo>

#include "foundation/DispatchQueue.h"

Document::Document(const QUrl& fileUrl)
    : PlatformDocument(fileUrl)
{
}

QByteArray Document::data() const
{
    // One mutex guards both m_data and m_isNewDocument. data() returns a copy taken under the
    // lock.
    std::lock_guard lock(m_dataMutex);
    return m_data;
}

void Document::setData(const QByteArray& data)
{
    std::lock_guard lock(m_dataMutex);
    m_data = data;
}

bool Document::isNewDocument() const
{
    std::lock_guard lock(m_dataMutex);
    return m_isNewDocument;
}

void Document::setIsNewDocument(bool isNew)
{
    std::lock_guard lock(m_dataMutex);
    m_isNewDocument = isNew;
}

bool Document::open(platform::Error* error)
{
    // The flag is cleared before the open, so it stays false even when the open fails.
    setIsNewDocument(false);
    return PlatformDocument::open(error);
}

platform::DispatchQueue& Document::documentQueue()
{
    // A function-local static: built on first call, then the one queue that every document shares.
    static platform::DispatchQueue queue(QStringLiteral("iCloud queue"));
    return queue;
}

void Document::closeOnDocumentQueue(CompletionHandler handler)
{
    platform::DispatchQueue& queue = documentQueue();
    // The queued work keeps the document alive until it has run; a document
    // not held by a shared_ptr can only be closed in place.
    std::shared_ptr<PlatformDocument> self = weak_from_this().lock();
    // On the queue itself the close runs at once, and the handler has been called before this
    // returns. The same happens when no shared_ptr owns the document.
    if (queue.isCurrent() || !self) {
        const bool ok = close();
        if (handler)
            handler(ok);
        return;
    }
    // The captured self keeps the document alive until the queued close and the handler have run.
    queue.async([self, handler = std::move(handler)] {
        const bool ok = self->close();
        if (handler)
            handler(ok);
    });
}

bool Document::loadFromContents(const QByteArray& contents, const QString&, platform::Error*)
{
    setData(contents);
    return true;
}

std::optional<QByteArray> Document::contentsForType(const QString&, platform::Error*)
{
    return data();
}

QString Document::companionPath(const QString& documentPath, const QString& format, bool keepExtension)
{
    const QFileInfo info(documentPath);
    const QString name = keepExtension ? info.fileName() : info.completeBaseName();
    QString companion = format;
    // For "/d/Report.txt": thumbnail "/d/.Report.txt.thumbnail", metadata
    // "/d/.Report.txt.metadata", plain text "/d/.Report.txt" (completeBaseName gives "Report").
    companion.replace(QLatin1String("%@"), name);
    return QDir(info.path()).filePath(companion);
}

QString Document::thumbnailCompanionPath(const QString& documentPath)
{
    return companionPath(documentPath, QStringLiteral(".%@.thumbnail"), true);
}

QString Document::plainTextCompanionPath(const QString& documentPath)
{
    return companionPath(documentPath, QStringLiteral(".%@.txt"), false);
}

QString Document::metadataCompanionPath(const QString& documentPath)
{
    return companionPath(documentPath, QStringLiteral(".%@.metadata"), true);
}

QStringList Document::companionPaths(const QString& documentPath)
{
    // Always three paths, in this order: thumbnail, metadata, plain text. They do not have to
    // exist.
    return {thumbnailCompanionPath(documentPath), metadataCompanionPath(documentPath),
        plainTextCompanionPath(documentPath)};
}
