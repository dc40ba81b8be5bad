#include "PhotoDocument.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QScreen>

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
    m_unreadableReason.clear();
    m_reducedFrom.clear();
}

QString PhotoDocument::unreadableReason() const
{
    std::lock_guard lock(m_imageMutex);
    return m_unreadableReason;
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

namespace {
// Qt's own allocation limit (128 MB) refuses photos from about 32
// megapixels. Formats that cannot decode reduced (PNG) still need the whole
// picture in memory once; this bound takes a 20000 x 20000 colour scan.
constexpr int kDecodeAllocationLimitMb = 2048;
// Pictures up to this many bytes decoded are kept whole, so that zooming in
// shows every pixel.
constexpr qint64 kWholeDecodeBytes = 128LL * 1024 * 1024;
// The least side a reduced picture keeps, whatever the screens.
constexpr int kSmallestShownSide = 2048;
} // namespace

int PhotoDocument::largestShownSide()
{
    int side = kSmallestShownSide;
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        for (const QScreen* screen : QGuiApplication::screens()) {
            const QSize pixels = screen->size() * screen->devicePixelRatio();
            side = qMax(side, 2 * qMax(pixels.width(), pixels.height()));
        }
    }
    return side;
}

QImage PhotoDocument::decodeImage(const QByteArray& bytes, QString* error)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    reader.setAllocationLimit(kDecodeAllocationLimitMb);
    const QSize size = reader.size();
    const bool tooLarge = size.isValid() && qint64(size.width()) * size.height() * 4 > kWholeDecodeBytes;
    const int side = largestShownSide();
    // JPEG decodes reduced by itself, without the whole picture in memory.
    if (tooLarge && reader.format() == "jpeg")
        reader.setScaledSize(size.scaled(side, side, Qt::KeepAspectRatio));
    QImage image = reader.read();
    if (image.isNull()) {
        if (error)
            *error = reader.errorString();
        return image;
    }
    if (tooLarge && qMax(image.width(), image.height()) > side) {
        // Nearest pixels down to twice the size first: the smooth pass then
        // works on a small picture.
        const QSize target = image.size().scaled(side, side, Qt::KeepAspectRatio);
        if (image.width() > 2 * target.width())
            image = image.scaled(target * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        image = image.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    return image;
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
    QString reason;
    const QImage decoded = contents.isEmpty() ? QImage() : decodeImage(contents, &reason);
    std::lock_guard lock(m_imageMutex);
    m_image = decoded;
    m_unreadableReason.clear();
    if (!contents.isEmpty() && decoded.isNull())
        m_unreadableReason = reason.isEmpty() ? QStringLiteral("The file holds no picture.") : reason;
    m_reducedFrom.clear();
    if (!decoded.isNull()) {
        QBuffer buffer;
        buffer.setData(contents);
        buffer.open(QIODevice::ReadOnly);
        const QSize stored = QImageReader(&buffer).size();
        if (stored.isValid()
            && stored.width() * qint64(stored.height()) > decoded.width() * qint64(decoded.height()))
            m_reducedFrom = contents;
    }
    return true;
}

std::optional<QByteArray> PhotoDocument::contentsForType(const QString& typeName, platform::Error* error)
{
    QByteArray original;
    {
        std::lock_guard lock(m_imageMutex);
        // A file that holds no readable picture is never written over.
        if (!m_unreadableReason.isEmpty()) {
            platform::fail(error, errorDomain(), WriteFailed,
                QStringLiteral("“%1” cannot be read, so it is not saved: %2")
                    .arg(localizedName(), m_unreadableReason));
            return std::nullopt;
        }
        original = m_reducedFrom;
    }
    if (original.isEmpty())
        return encodeImage(image(), typeName);
    // Unedited and shown reduced: the file's own pixels are written, in the
    // form the type asks for.
    QBuffer buffer;
    buffer.setData(original);
    buffer.open(QIODevice::ReadOnly);
    const QByteArray format = QImageReader(&buffer).format();
    const bool png = typeName.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
    if (format == (png ? "png" : "jpeg"))
        return original;
    buffer.seek(0);
    QImageReader whole(&buffer);
    whole.setAutoTransform(true);
    whole.setAllocationLimit(kDecodeAllocationLimitMb);
    return encodeImage(whole.read(), typeName);
}
