#include "ThumbnailLoader.h"

#include <QBuffer>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>

#include "document/Document.h"
#include "foundation/DispatchQueue.h"
#include "foundation/MainHandBack.h"
#include "foundation/Paths.h"
#include "foundation/ReplacingFile.h"

ThumbnailLoader::ThumbnailLoader(QObject* parent)
    : QObject(parent)
    , m_epoch(std::make_shared<std::atomic<quint64>>(0))
    , m_readQueue(std::make_unique<platform::DispatchQueue>(QStringLiteral("thumbnail read queue")))
{
}

ThumbnailLoader::~ThumbnailLoader()
{
    cancelAll();
}

platform::DispatchQueue& ThumbnailLoader::thumbnailQueue()
{
    static platform::DispatchQueue queue(QStringLiteral("thumbnail queue"));
    return queue;
}

void ThumbnailLoader::load(const QString& folder, const QString& name, quint64 generation,
    const QSize& pixelSize, bool makeIfMissing)
{
    const QString picturePath = platform::Paths::join(folder, name);
    const QString thumbnailPath = Document::thumbnailCompanionPath(picturePath);
    const quint64 epoch = *m_epoch;
    std::shared_ptr<std::atomic<quint64>> current = m_epoch;
    QPointer<ThumbnailLoader> self(this);

    if (QFileInfo::exists(thumbnailPath)) {
        m_readQueue->async([=] {
            if (*current != epoch)
                return;
            const QImage image = readImage(thumbnailPath);
            if (*current != epoch)
                return;
            platform::dispatchAsyncMain(self, [=] { self->deliver(epoch, picturePath, generation, image); });
        });
        return;
    }
    if (!makeIfMissing)
        return;
    thumbnailQueue().async([=] {
        // A load dropped before its turn is made again when its row is next shown.
        if (*current != epoch)
            return;
        const QImage image = makeThumbnail(picturePath, thumbnailPath, pixelSize);
        if (image.isNull())
            return;
        platform::dispatchAsyncMain(self, [=] { self->deliver(epoch, picturePath, generation, image); });
    });
}

void ThumbnailLoader::cancelAll()
{
    ++*m_epoch;
}

void ThumbnailLoader::deliver(
    quint64 epoch, const QString& picturePath, quint64 generation, const QImage& image)
{
    if (*m_epoch != epoch)
        return;
    emit thumbnailLoaded(picturePath, generation, image);
}

QImage ThumbnailLoader::readImage(const QString& path)
{
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    return reader.read();
}

QImage ThumbnailLoader::makeThumbnail(
    const QString& picturePath, const QString& thumbnailPath, const QSize& pixelSize)
{
    QImageReader reader(picturePath);
    reader.setDecideFormatFromContent(true);
    reader.setAutoTransform(true);
    if (!reader.canRead())
        return {};
    // Decoding a JPEG straight at the target size keeps large photos cheap.
    // Other decoders scale palette, 1-bit and 16-bit pictures wrongly, so
    // they are read whole and scaled in a 32-bit format.
    const bool scaledDecode = reader.format() == "jpeg";
    if (scaledDecode)
        reader.setScaledSize(pixelSize);
    QImage image = reader.read();
    if (image.isNull())
        return {};
    if (!scaledDecode)
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (image.size() != pixelSize)
        image = image.scaled(pixelSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);

    // Made again from the picture when lost: no waiting for the disk.
    QByteArray png;
    QBuffer buffer(&png);
    platform::ReplacingFile file(thumbnailPath, platform::ReplacingFile::Durability::Rebuildable);
    if (image.save(&buffer, "PNG") && file.open() && file.write(png.constData(), size_t(png.size())))
        file.commit();
    return image;
}
