#pragma once

#include <atomic>

#include <QImage>
#include <QSize>

#include "document/Document.h"
#include "foundation/Locked.h"

class PhotoDocument;

// The hidden ".%@.thumbnail" companion of a picture: a 128 x 128 JPEG of the
// picture's middle square.
class PhotoThumbnailDocument : public Document
{
public:
    explicit PhotoThumbnailDocument(const QUrl& fileUrl);

    QImage image() const;
    void setImage(const QImage& image);

    // Non-owning: the picture document owns its thumbnail document.
    PhotoDocument* photoDocument() const;
    void setPhotoDocument(PhotoDocument* document);

    // The square of side the picture's shorter side, centred along the longer
    // one, scaled to `size`.
    static QImage croppedThumbnailImage(const QImage& image, const QSize& size);

protected:
    bool loadFromContents(
        const QByteArray& contents, const QString& typeName, platform::Error* error) override;
    std::optional<QByteArray> contentsForType(const QString& typeName, platform::Error* error) override;

private:
    platform::Locked<QImage> m_image;
    std::atomic<PhotoDocument*> m_photoDocument = nullptr;
};
