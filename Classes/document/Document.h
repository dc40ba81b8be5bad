#pragma once

#include <memory>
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
    // Where the contents live. InMemory: read whole when the document opens,
    // for the classes that turn bytes into something. InFile: left in the
    // file, for documents that stand for a file a screen shows by its path
    // (a disk image or a film must not fill the memory): an open only checks
    // that the file can be read, and a save elsewhere copies it in pieces.
    enum class Contents { InMemory, InFile };

    explicit Document(const QUrl& fileUrl, Contents contents = Contents::InMemory);

    // The bytes set, else the file's: an InFile document reads its file whole
    // here, on each call, so screens that show large files read them by path.
    QByteArray data() const;
    void setData(const QByteArray& data);
    // The contents of `other` become this document's, to be written by its
    // next save: the bytes set on it, else (both InFile) its file, which the
    // save copies in pieces.
    void takeContentsOf(const Document& other);

    // Set by the create paths once a brand-new file was first saved; every
    // open clears it as it starts.
    bool isNewDocument() const;
    void setIsNewDocument(bool isNew);

    bool open(platform::Error* error = nullptr) override;
    bool save(const QUrl& url, SaveOperation operation, platform::Error* error = nullptr) override;

    // A new, unopened document of this document's own class for `url` (a
    // Save As under another type makes the new file this way).
    virtual std::shared_ptr<Document> makeDocumentOfSameClass(const QUrl& url) const;

    // The serial "iCloud queue" on which documents are opened, saved and
    // closed (Context::iCloudQueue() names it for the screens).
    static platform::DispatchQueue& documentQueue();

    // Hidden companion files lie beside their document and are named from its
    // file name: ".%@.thumbnail" and ".%@.metadata" take the whole name,
    // ".%@.txt" the name without its extension.
    static QString companionPath(const QString& documentPath, const QString& format, bool keepExtension);
    static QString thumbnailCompanionPath(const QString& documentPath);
    // The thumbnail companion's own name, for a document named `fileName`.
    static QString thumbnailCompanionName(const QString& fileName);
    // The other way round: the document a file of this name is the thumbnail
    // of, or an empty string when the name is not a thumbnail's.
    static QString thumbnailOwnerName(QStringView companionName);
    static QString plainTextCompanionPath(const QString& documentPath);
    static QString metadataCompanionPath(const QString& documentPath);
    // Every companion a document at this path may have.
    static QStringList companionPaths(const QString& documentPath);
    // Whether a file name has the form of one of the companions above, whose
    // document it would belong to or not.
    static bool isCompanionName(QStringView name);
    // The companions that belong to this document alone, which go with it
    // when a new document is discarded: those named from its whole name, and
    // those it wrote itself.
    virtual QStringList ownCompanionPaths() const;

protected:
    // Runs close() on the document queue and calls the handler there; a call
    // made on that queue runs at once.
    void closeOnDocumentQueue(CompletionHandler handler);

    bool loadFromContents(
        const QByteArray& contents, const QString& typeName, platform::Error* error) override;
    std::optional<QByteArray> contentsForType(const QString& typeName, platform::Error* error) override;
    bool readFromURL(const QUrl& url, platform::Error* error) override;
    bool writeContents(const QByteArray& contents, const QUrl& url, platform::Error* error) override;

    // Whether the contents are still only in the file (InFile, nothing set).
    bool contentsInFile() const;
    // The file that holds them then: the document's own, or the one whose
    // contents it took until a save writes them to its own.
    QString contentsFilePath() const;

private:
    const Contents m_contents;
    mutable std::mutex m_dataMutex;
    QByteArray m_data;
    bool m_dataSet = false;
    QString m_contentsFile;
    bool m_isNewDocument = false;
};
