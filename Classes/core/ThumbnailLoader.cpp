#include "ThumbnailLoader.h"

#include <functional>
#include <tuple>

#include <sys/stat.h>

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>

#include "core/PhotoDocument.h"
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

    const auto make = [=] {
        thumbnailQueue().async([=] {
            // A load dropped before its turn is made again when its row is next shown.
            if (*current != epoch)
                return;
            const QImage image = makeThumbnail(picturePath, thumbnailPath, pixelSize);
            if (image.isNull())
                return;
            // Not runThenOnMain: make() is also called from the read queue's work.
            platform::dispatchAsyncMain(self, [=] { self->deliver(epoch, picturePath, generation, image); });
        });
    };
    if (QFileInfo::exists(thumbnailPath)) {
        m_readQueue->async([=] {
            if (*current != epoch)
                return;
            // A picture changed after its thumbnail was made (written over
            // by a guest, another program) gets it made anew.
            if (makeIfMissing && isStale(thumbnailPath, picturePath)) {
                make();
                return;
            }
            const QImage image = readImage(thumbnailPath);
            if (*current != epoch)
                return;
            // A hand-back from the middle of queued work: a stale one goes on to make().
            platform::dispatchAsyncMain(self, [=] { self->deliver(epoch, picturePath, generation, image); });
        });
        return;
    }
    if (makeIfMissing)
        make();
}

bool ThumbnailLoader::isStale(const QString& thumbnailPath, const QString& picturePath)
{
    // By the time of the last change to each file's inode: a picture
    // written over, or replaced by another file, counts as changed even when
    // the new one carries an older modification time; moving or copying a
    // picture takes its thumbnail along after it.
    struct stat thumbnail = {};
    struct stat picture = {};
    if (::stat(QFile::encodeName(thumbnailPath).constData(), &thumbnail) != 0
        || ::stat(QFile::encodeName(picturePath).constData(), &picture) != 0)
        return false;
    return std::tie(picture.st_ctim.tv_sec, picture.st_ctim.tv_nsec)
        > std::tie(thumbnail.st_ctim.tv_sec, thumbnail.st_ctim.tv_nsec);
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

namespace {

// What `read` reads with a reader of the file's picture, its format told by
// its bytes; null, unread, when the picture claims more than the bytes hold.
QImage readPicture(const QString& path, const std::function<QImage(QImageReader&)>& read)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray bytes = file.readAll();
    if (!PhotoDocument::claimRefusal(bytes).isEmpty())
        return {};
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return read(reader);
}

} // namespace

QImage ThumbnailLoader::readImage(const QString& path)
{
    return readPicture(path, [](QImageReader& reader) { return reader.read(); });
}

QImage ThumbnailLoader::makeThumbnail(
    const QString& picturePath, const QString& thumbnailPath, const QSize& pixelSize)
{
    bool scaledDecode = false;
    QImage image = readPicture(picturePath, [&](QImageReader& reader) {
        reader.setAutoTransform(true);
        if (!reader.canRead())
            return QImage();
        // Decoding a JPEG straight at the target size keeps large photos
        // cheap. Other decoders scale palette, 1-bit and 16-bit pictures
        // wrongly, so they are read whole and scaled in a 32-bit format.
        scaledDecode = reader.format() == "jpeg";
        if (scaledDecode)
            reader.setScaledSize(pixelSize);
        return reader.read();
    });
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
