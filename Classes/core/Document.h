#pragma once

#include <mutex>

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "document/PlatformDocument.h"

namespace platform {
class DispatchQueue;
}

// The base of the system's documents: any file without a more specific class.
// Its contents are the file's bytes, loaded and saved unchanged.
class Document : public platform::PlatformDocument
{
public:
    explicit Document(const QUrl& fileUrl);

    QByteArray data() const;
    void setData(const QByteArray& data);

    // Set by the create paths once a brand-new file was first saved; every
    // open clears it as it starts.
    bool isNewDocument() const;
    void setIsNewDocument(bool isNew);

    bool open(platform::Error* error = nullptr) override;

    // The serial "iCloud queue" on which documents are opened, saved and
    // closed (Context::iCloudQueue() names it for the screens).
    static platform::DispatchQueue& documentQueue();

    // Hidden companion files lie beside their document and are named from its
    // file name: ".%@.thumbnail" and ".%@.metadata" take the whole name,
    // ".%@.txt" the name without its extension.
    static QString companionPath(const QString& documentPath, const QString& format, bool keepExtension);
    static QString thumbnailCompanionPath(const QString& documentPath);
    static QString plainTextCompanionPath(const QString& documentPath);
    static QString metadataCompanionPath(const QString& documentPath);
    // Every companion a document at this path may have.
    static QStringList companionPaths(const QString& documentPath);

protected:
    // Runs close() on the document queue and calls the handler there; a call
    // made on that queue runs at once.
    void closeOnDocumentQueue(CompletionHandler handler);

    bool loadFromContents(
        const QByteArray& contents, const QString& typeName, platform::Error* error) override;
    std::optional<QByteArray> contentsForType(const QString& typeName, platform::Error* error) override;

private:
    mutable std::mutex m_dataMutex;
    QByteArray m_data;
    bool m_isNewDocument = false;
};
