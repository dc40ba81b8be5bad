/*
 * Keeps the latest VideoFrame and paints it fitted into the widget. displayFrame stores the frame
 * and marks the cached RGB image stale. paintEvent places the picture with targetRect, fills black
 * bars around it, then tries paintUnscaled, which converts a YUV frame straight into the backing
 * image's pixels; otherwise it draws currentFrame() cut by sourceRect. The aspect and crop strings
 * are parsed again by ratioValue on each use.
 */
#include "VideoView.h"

#include <cmath>

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>

namespace platform {

VideoView::VideoView(QWidget* parent)
    : QWidget(parent)
{
    // paintEvent covers every pixel with black or the picture, so Qt need not clear the background
    // first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VideoView::displayFrame(const VideoFrame& frame, double pixelAspectRatio)
{
    m_frame = frame;
    m_imageCurrent = false;
    // A ratio of zero or below is taken as square pixels.
    m_pixelAspect = pixelAspectRatio > 0 ? pixelAspectRatio : 1.0;
    ++m_framesShown;
    update();
    emit frameShown();
}

void VideoView::setVideoAspectRatio(const QString& ratio)
{
    m_aspectRatio = ratio;
    update();
}

void VideoView::setVideoCropGeometry(const QString& ratio)
{
    m_cropGeometry = ratio;
    update();
}

QImage VideoView::currentFrame() const
{
    if (m_imageCurrent)
        return m_image;
    // Marked current before converting, so later calls return m_image until the next displayFrame.
    m_imageCurrent = true;
    const QSize size = m_frame.size();
    if (!m_frame.isYuv()) {
        m_image = m_frame.toImage();
        return m_image;
    }
    // Into the previous picture's pixels while nobody else holds them.
    if (m_image.size() != size || m_image.format() != QImage::Format_RGB32 || !m_image.isDetached())
        m_image = QImage(size, QImage::Format_RGB32);
    // Converts into m_image's own pixel rows, whose stride comes from the image.
    m_frame.convertTo(m_image.rect(), m_image.bits(), m_image.bytesPerLine(), VideoFrame::Store::Cached);
    return m_image;
}

double VideoView::ratioValue(const QString& ratio)
{
    const QStringList parts = ratio.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return 0;
    bool okNum = false;
    bool okDen = false;
    const double num = parts.at(0).toDouble(&okNum);
    const double den = parts.at(1).toDouble(&okDen);
    // "16:9" gives 1.777…; "0:1", "-4:3", "a:b" or "16" give 0.
    return (okNum && okDen && num > 0 && den > 0) ? num / den : 0;
}

QRectF VideoView::sourceRect() const
{
    const QRectF full(QPointF(0, 0), QSizeF(m_frame.size()));
    const double crop = ratioValue(m_cropGeometry);
    if (m_frame.isNull() || crop <= 0)
        return full;
    // The crop's shape is the shape shown, so it is measured in display units.
    const double shownWidth = full.width() * m_pixelAspect;
    const double height = full.height();
    // For 1920×1080, square pixels, crop "4:3": 1.777 > 1.333, so width = 1080×1.333 = 1440 and x
    // = (1920−1440)/2 = 240.
    if (shownWidth / height > crop) {
        const double width = height * crop / m_pixelAspect;
        return QRectF((full.width() - width) / 2, 0, width, height);
    }
    // For 1440×1080 with crop "16:9": cropHeight = 1440/1.777 = 810, centred at y = 135.
    const double cropHeight = shownWidth / crop;
    return QRectF(0, (height - cropHeight) / 2, full.width(), cropHeight);
}

double VideoView::displayAspect() const
{
    // An explicit aspect ratio comes before the crop's, which comes before the frame's own shape.
    if (const double aspect = ratioValue(m_aspectRatio); aspect > 0)
        return aspect;
    if (const double crop = ratioValue(m_cropGeometry); crop > 0)
        return crop;
    const QSize size = m_frame.size();
    // 720×576 with pixel aspect 16/15 gives 720×1.0667/576 = 1.333.
    return size.height() > 0 ? size.width() * m_pixelAspect / size.height() : 1.0;
}

QRectF VideoView::targetRect(const QSizeF& size) const
{
    const double aspect = displayAspect();
    if (size.isEmpty() || aspect <= 0)
        return {};
    // A 1000×500 view with aspect 1.777 is wider (2 > 1.777): the picture is 888.9 wide at x =
    // 55.6.
    if (size.width() / size.height() > aspect) {
        const double width = size.height() * aspect;
        return QRectF((size.width() - width) / 2, 0, width, size.height());
    }
    const double height = size.width() / aspect;
    return QRectF(0, (size.height() - height) / 2, size.width(), height);
}

void VideoView::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    if (m_frame.isNull()) {
        painter.fillRect(rect(), Qt::black);
        return;
    }
    const QRectF target = targetRect(size());
    // Bars only where the picture leaves room; the picture is opaque, so it
    // is copied rather than blended.
    const QRegion bars = QRegion(rect()).subtracted(QRegion(target.toAlignedRect()));
    for (const QRect& bar : bars)
        painter.fillRect(bar, Qt::black);
    if (m_frame.isYuv() && paintUnscaled(painter, event->region(), target))
        return;
    // Source mode copies the picture's pixels over what is there instead of blending them.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(target, currentFrame(), sourceRect());
}

bool VideoView::paintUnscaled(QPainter& painter, const QRegion& region, const QRectF& target) const
{
    // Whole pixels one to one, moved only, onto a 32-bit raster image.
    const QRectF source = sourceRect();
    const QRect sourcePixels = source.toRect();
    const QRect targetPixels = target.toRect();
    // Any fractional edge or a size change would need scaling, which only drawImage does.
    if (QRectF(sourcePixels) != source || QRectF(targetPixels) != target
        || sourcePixels.size() != targetPixels.size())
        return false;
    QPaintEngine* engine = painter.paintEngine();
    if (!engine || engine->type() != QPaintEngine::Raster || !engine->paintDevice()
        || engine->paintDevice()->devType() != QInternal::Image)
        return false;
    auto* image = static_cast<QImage*>(engine->paintDevice());
    const QImage::Format format = image->format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32
        && format != QImage::Format_ARGB32_Premultiplied)
        return false;
    const QTransform transform = painter.deviceTransform();
    // Only whole-pixel translations keep device pixels aligned with the widget's.
    if (transform.type() > QTransform::TxTranslate || transform.dx() != std::trunc(transform.dx())
        || transform.dy() != std::trunc(transform.dy()))
        return false;
    // Only where the view is being painted: other widgets may cover the rest.
    const QPoint offset(int(transform.dx()), int(transform.dy()));
    QRegion painted = region.intersected(targetPixels).translated(offset);
    if (!engine->systemClip().isEmpty())
        painted &= engine->systemClip();
    // If the area reaches past the backing image, the ordinary drawing path is used.
    if (!image->rect().contains(painted.boundingRect()))
        return false;
    // Maps device pixels back to frame pixels: remove the device offset, then move from the
    // target's corner to the source's.
    const QPoint toSource = sourcePixels.topLeft() - targetPixels.topLeft() - offset;
    uchar* bits = image->bits(); // the paint engine holds it detached already
    const qsizetype stride = image->bytesPerLine();
    // Streamed: the window system, not this process, reads the pixels next,
    // and a streamed line is written without being read from memory first.
    for (const QRect& rect : painted)
        m_frame.convertTo(rect.translated(toSource), bits + rect.top() * stride + rect.left() * 4, stride,
            VideoFrame::Store::Streaming);
    return true;
}

} // namespace platform
