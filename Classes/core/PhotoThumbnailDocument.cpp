/*
 * Keeps a thumbnail picture under a lock and an atomic, non-owning pointer to its picture
 * document. Loading decodes the bytes with the picture document's decoder. Writing derives a fresh
 * 128 x 128 JPEG from the picture's current image when there is one, and otherwise re-encodes the
 * stored thumbnail.
 */
#include "PhotoThumbnailDocument.h"

#include "core/PhotoDocument.h"

namespace {
const QSize kThumbnailSize(128, 128);
const QString kThumbnailType = QStringLiteral("jpg");
} // namespace

PhotoThumbnailDocument::PhotoThumbnailDocument(const QUrl& fileUrl)
    : Document(fileUrl)
{
}

QImage PhotoThumbnailDocument::image() const
{
    return m_image.get();
}

void PhotoThumbnailDocument::setImage(const QImage& image)
{
    m_image.set(image);
}

PhotoDocument* PhotoThumbnailDocument::photoDocument() const
{
    return m_photoDocument.load();
}

void PhotoThumbnailDocument::setPhotoDocument(PhotoDocument* document)
{
    m_photoDocument.store(document);
}

QImage PhotoThumbnailDocument::croppedThumbnailImage(const QImage& image, const QSize& size)
{
    if (image.isNull() || size.isEmpty())
        return {};
    const int side = qMin(image.width(), image.height());
    // For 4000 x 3000, side is 3000 and the square starts at (500, 0).
    const QRect square((image.width() - side) / 2, (image.height() - side) / 2, side, side);
    const int twice = 2 * qMax(size.width(), size.height());
    QImage middle;
    // The fast path needs a square over four times the target: for 128 x 128, twice is 256, so
    // side must exceed 512. The offset uses depth / 8, so it needs whole bytes per pixel and no
    // colour table.
    if (side > 2 * twice && image.colorCount() == 0 && image.depth() >= 8) {
        // A camera picture's square is read in place, not copied, and taken
        // by nearest pixels down to twice the size: the smooth pass then
        // works on a small picture.
        const QImage inPlace(image.constScanLine(square.y()) + square.x() * (image.depth() / 8), side, side,
            image.bytesPerLine(), image.format());
        // inPlace only borrows image's bytes, while scaled() returns a separate picture.
        middle = inPlace.scaled(twice, twice, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    } else {
        middle = image.copy(square);
    }
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    // Converting to a 32-bit format first keeps alpha when the source has it.
    return middle.convertToFormat(format).scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

bool PhotoThumbnailDocument::loadFromContents(const QByteArray& contents, const QString&, platform::Error*)
{
    // The listing may also have written a PNG here; the decoder takes either.
    setImage(PhotoDocument::decodeImage(contents));
    return true;
}

std::optional<QByteArray> PhotoThumbnailDocument::contentsForType(const QString&, platform::Error*)
{
    const PhotoDocument* picture = photoDocument();
    const QImage pictureImage = picture ? picture->image() : QImage();
    // The file written follows edits to the picture. Without a picture or its image, the loaded
    // thumbnail is written as it is.
    if (!pictureImage.isNull())
        return PhotoDocument::encodeImage(
            croppedThumbnailImage(pictureImage, kThumbnailSize), kThumbnailType);
    return PhotoDocument::encodeImage(image(), kThumbnailType);
}
