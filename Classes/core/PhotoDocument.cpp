#include "PhotoDocument.h"

#include <QBuffer>
#include <QImageReader>
#include <QImageWriter>

#include "core/PhotoThumbnailDocument.h"

std::shared_ptr<Document> PhotoDocument::makeDocumentOfSameClass(const QUrl& url) const
{
    return std::make_shared<PhotoDocument>(url);
}

QString PhotoDocument::preferredExtension() const
{
    return QStringLiteral("jpg");
}

PhotoDocument::PhotoDocument(const QUrl& fileUrl)
    : Document(fileUrl)
{
    m_thumbnail = std::make_shared<PhotoThumbnailDocument>(
        QUrl::fromLocalFile(thumbnailCompanionPath(fileUrl.toLocalFile())));
    m_thumbnail->setPhotoDocument(this);
}

PhotoDocument::~PhotoDocument()
{
    m_thumbnail->setPhotoDocument(nullptr);
}

QImage PhotoDocument::image() const
{
    std::lock_guard lock(m_imageMutex);
    return m_image;
}

void PhotoDocument::setImage(const QImage& image)
{
    std::lock_guard lock(m_imageMutex);
    m_image = image;
}

QString PhotoDocument::thumbnailPath() const
{
    return thumbnailCompanionPath(filePath());
}

bool PhotoDocument::open(platform::Error* error)
{
    if (!Document::open(error))
        return false;
    if (m_thumbnail->open())
        return true;
    return m_thumbnail->save(QUrl::fromLocalFile(thumbnailPath()), SaveOperation::ForCreating, error);
}

bool PhotoDocument::close(platform::Error* error)
{
    const bool pictureChanged = hasUnsavedChanges();
    if (!Document::close(error))
        return false;
    if (m_thumbnail->documentState() == Normal) {
        // A thumbnail that opened normally is rewritten when the picture changed,
        // so the listing never shows a stale preview.
        if (pictureChanged)
            m_thumbnail->updateChangeCount(ChangeKind::Done);
        return m_thumbnail->close(error);
    }
    const bool saved
        = m_thumbnail->save(QUrl::fromLocalFile(thumbnailPath()), SaveOperation::ForCreating, error);
    const bool closed = m_thumbnail->close(error);
    return saved && closed;
}

void PhotoDocument::reopenAfterFailedClose()
{
    Document::reopenAfterFailedClose();
    m_thumbnail->reopenAfterFailedClose();
}

void PhotoDocument::closeWithCompletionHandler(CompletionHandler handler)
{
    closeOnDocumentQueue(std::move(handler));
}

QImage PhotoDocument::decodeImage(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    return reader.read();
}

QByteArray PhotoDocument::encodeImage(const QImage& image, const QString& extension)
{
    if (image.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    const bool png = extension.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
    QImageWriter writer(&buffer, png ? "png" : "jpeg");
    if (!png)
        writer.setQuality(90);
    if (!writer.write(image))
        return {};
    return bytes;
}

bool PhotoDocument::loadFromContents(const QByteArray& contents, const QString&, platform::Error*)
{
    setImage(decodeImage(contents));
    return true;
}

std::optional<QByteArray> PhotoDocument::contentsForType(const QString& typeName, platform::Error*)
{
    return encodeImage(image(), typeName);
}
