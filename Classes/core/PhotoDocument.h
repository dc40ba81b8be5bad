#pragma once

#include <memory>
#include <mutex>

#include <QImage>

#include "document/Document.h"

class PhotoThumbnailDocument;

// A picture ("png", "jpg") with its hidden thumbnail companion, which is
// opened and closed together with it.
class PhotoDocument : public Document
{
public:
    explicit PhotoDocument(const QUrl& fileUrl);
    ~PhotoDocument() override;

    std::shared_ptr<Document> makeDocumentOfSameClass(const QUrl& url) const override;
    // The extension this class's files are given: "jpg" for a photo.
    virtual QString preferredExtension() const;

    QImage image() const; // null when absent
    void setImage(const QImage& image);

    std::shared_ptr<PhotoThumbnailDocument> photoThumbnailDocument() const { return m_thumbnail; }
    QString thumbnailPath() const;

    // Opens the picture, then its thumbnail; a missing thumbnail is created.
    bool open(platform::Error* error = nullptr) override;
    // Closes the picture (writing unsaved changes), then the thumbnail.
    bool close(platform::Error* error = nullptr) override;
    void reopenAfterFailedClose() override;
    // Runs on the document queue and completes there.
    void closeWithCompletionHandler(CompletionHandler handler) override;

    // Decodes any format Qt reads, turned upright by its EXIF orientation;
    // null when the bytes are no picture.
    static QImage decodeImage(const QByteArray& bytes);
    // PNG for "png" (any case), otherwise JPEG at quality 0.9; empty for a
    // null image.
    static QByteArray encodeImage(const QImage& image, const QString& extension);

protected:
    bool loadFromContents(
        const QByteArray& contents, const QString& typeName, platform::Error* error) override;
    std::optional<QByteArray> contentsForType(const QString& typeName, platform::Error* error) override;

private:
    mutable std::mutex m_imageMutex;
    QImage m_image;
    std::shared_ptr<PhotoThumbnailDocument> m_thumbnail;
};
