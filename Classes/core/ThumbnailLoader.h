#pragma once

#include <atomic>
#include <memory>

#include <QImage>
#include <QObject>
#include <QSize>
#include <QString>

namespace platform {
class DispatchQueue;
}

// Loads the thumbnails of one folder list off the main thread. An existing
// ".%@.thumbnail" companion is read on the list's own serial queue; a picture
// without one, or changed since its one was made, gets it made, one picture at a time for the whole
// application, on the "thumbnail queue". Results arrive on the main thread tagged with the picture's path and
// the listing generation they were asked for; cancelAll() drops every load not yet delivered.
class ThumbnailLoader : public QObject
{
    Q_OBJECT
public:
    explicit ThumbnailLoader(QObject* parent = nullptr);
    ~ThumbnailLoader() override;

    static platform::DispatchQueue& thumbnailQueue();
    platform::DispatchQueue& readQueue() { return *m_readQueue; }

    // `pixelSize` is the size a made thumbnail is drawn at; `makeIfMissing`
    // is true for pictures (PDFs only ever show a companion that came with them).
    void load(const QString& folder, const QString& name, quint64 generation, const QSize& pixelSize,
        bool makeIfMissing);
    void cancelAll();

    // The companion's image, whatever format its bytes are in; null when it
    // holds no readable image.
    static QImage readImage(const QString& path);
    // Whether the picture changed after its thumbnail was made.
    static bool isStale(const QString& thumbnailPath, const QString& picturePath);
    // Draws the whole picture stretched to `pixelSize` and stores it as PNG
    // in the companion path, replacing it atomically. Null when the picture
    // cannot be read; the image is returned even when the write failed.
    static QImage makeThumbnail(
        const QString& picturePath, const QString& thumbnailPath, const QSize& pixelSize);

signals:
    // `image` is null when a companion held no readable image.
    void thumbnailLoaded(const QString& picturePath, quint64 generation, const QImage& image);

private:
    void deliver(quint64 epoch, const QString& picturePath, quint64 generation, const QImage& image);

    std::shared_ptr<std::atomic<quint64>> m_epoch;
    std::unique_ptr<platform::DispatchQueue> m_readQueue;
};
