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
    std::lock_guard lock(m_imageMutex);
    return m_image;
}

void PhotoThumbnailDocument::setImage(const QImage& image)
{
    std::lock_guard lock(m_imageMutex);
    m_image = image;
}

PhotoDocument* PhotoThumbnailDocument::photoDocument() const
{
    std::lock_guard lock(m_imageMutex);
    return m_photoDocument;
}

void PhotoThumbnailDocument::setPhotoDocument(PhotoDocument* document)
{
    std::lock_guard lock(m_imageMutex);
    m_photoDocument = document;
}

QImage PhotoThumbnailDocument::croppedThumbnailImage(const QImage& image, const QSize& size)
{
    if (image.isNull() || size.isEmpty())
        return {};
    // Nearest pixels first down to twice the size: neither the square nor the
    // smooth pass then copies or filters a whole camera picture.
    QImage reduced = image;
    const int largest = 2 * qMax(size.width(), size.height());
    if (qMin(image.width(), image.height()) > 2 * largest) {
        const double scale = double(largest) / qMin(image.width(), image.height());
        reduced = image.scaled(qMax(largest, qRound(image.width() * scale)),
            qMax(largest, qRound(image.height() * scale)), Qt::IgnoreAspectRatio, Qt::FastTransformation);
    }
    const int side = qMin(reduced.width(), reduced.height());
    const QRect square((reduced.width() - side) / 2, (reduced.height() - side) / 2, side, side);
    const QImage::Format format = image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32;
    return reduced.copy(square).convertToFormat(format).scaled(
        size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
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
    if (!pictureImage.isNull())
        return PhotoDocument::encodeImage(
            croppedThumbnailImage(pictureImage, kThumbnailSize), kThumbnailType);
    return PhotoDocument::encodeImage(image(), kThumbnailType);
}
