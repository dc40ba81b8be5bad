#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

#include <QImage>

#include "core/PictureMetadata.h"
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
    // An edit: the picture replaces what the file held.
    void setImage(const QImage& image);
    // The picture of `other` as this document's own, whole and with its
    // metadata (Save As under another type): not the reduced copy shown.
    void takePictureOf(const PhotoDocument& other);
    // `encoded`, a picture of `size` pixels made from this one (a copy for
    // the album), with the EXIF, XMP and profile of the file it was read from.
    // A block that cannot be carried is left out and named in `leftOut`.
    QByteArray withFileMetadata(const QByteArray& encoded, QSize size, QStringList* leftOut = nullptr) const;
    // What the last write of the file, or of a copy that took its picture
    // (takePictureOf), had to leave out of the metadata ("EXIF", "XMP",
    // "colour profile"), once: the screen tells the user.
    QStringList takeMetadataLeftOut();
    // Why the file's bytes gave no picture; empty when they did, or when the
    // file is empty (a new photo).
    QString unreadableReason() const;

    std::shared_ptr<PhotoThumbnailDocument> photoThumbnailDocument() const { return m_thumbnail; }
    QString thumbnailPath() const;

    // Opens the picture, then its thumbnail; a missing thumbnail is created
    // when it can be (one that cannot be written fails nothing).
    bool open(platform::Error* error = nullptr) override;
    // The two halves of open(), for a screen that shows the picture before
    // the thumbnail is written.
    bool openPicture(platform::Error* error = nullptr);
    bool openThumbnail(platform::Error* error = nullptr);
    // Closes the picture (writing unsaved changes), then the thumbnail; only
    // the picture's save decides the result.
    bool close(platform::Error* error = nullptr) override;
    void reopenAfterFailedClose() override;
    // Runs on the document queue and completes there.
    void closeWithCompletionHandler(CompletionHandler handler) override;

    // While a reading is not wanted (a screen moved on), a decode of the
    // picture under way stops early and the open fails, the document left as
    // it was, to be opened again later.
    void setReadingWanted(bool wanted);
    bool isReadingWanted() const;
    // For tests: run on the reading thread as the decode of a file read for
    // a document begins, so a test can hold a reading under way (a decode
    // races any wait of a fixed length). None when empty.
    static void setDecodeStartHookForTesting(std::function<void(const PhotoDocument&)> hook);

    // Decodes any format Qt reads, turned upright by its EXIF orientation;
    // null when the bytes are no picture (the reader's reason in `error`).
    // A picture too large to decode whole in memory is decoded reduced to
    // at most largestShownSide() on its longer side (and a JPEG's header
    // that claims more than its data holds is refused). A JPEG is decoded a
    // band of rows at a time: once `stop` is true it ends early, answering
    // a null picture.
    static QImage decodeImage(
        const QByteArray& bytes, QString* error = nullptr, const std::atomic<bool>* stop = nullptr);
    // Why the picture in `bytes` is not to be decoded, or "": a JPEG whose
    // header claims more pixels than its data can hold. Decoding it would
    // cost the memory and time of the claimed picture for pixels the file
    // doesn't have. Every decode of a file from outside asks first.
    static QString claimRefusal(const QByteArray& bytes);
    // The file's JPEG decoded at the least power-of-two reduction that keeps
    // `side` on its longer side, turned and profiled as decodeImage() does: a
    // quick picture to show while the whole one is read. Null when the file
    // is no JPEG, is too small to be reduced, or the reading stops. Never
    // becomes the document's image.
    QImage readReducedPicture(int side) const;
    // Twice the longer side of the largest screen, in its pixels: what a
    // reduced picture shows at twice the size that fills the screen.
    static int largestShownSide();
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
    QString m_unreadableReason;
    // The file's bytes while the picture shown is a reduced decode of them:
    // written again as they are, so that a Save As keeps every pixel.
    QByteArray m_reducedFrom;
    // What the file said besides the pixels, put into every picture written
    // from it.
    PictureMetadata m_metadata;
    // Shared with the copies that take this picture.
    struct LeftOut
    {
        std::mutex mutex;
        QStringList blocks;
    };
    std::shared_ptr<LeftOut> m_metadataLeftOut = std::make_shared<LeftOut>();
    std::shared_ptr<PhotoThumbnailDocument> m_thumbnail;
    std::atomic<bool> m_readingStopped {false};
};
