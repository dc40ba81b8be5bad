#include "VideoView.h"

#include <QPainter>

namespace platform {

VideoView::VideoView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void VideoView::displayFrame(const QImage& frame, double pixelAspectRatio)
{
    m_frame = frame;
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

double VideoView::ratioValue(const QString& ratio)
{
    const QStringList parts = ratio.split(QLatin1Char(':'));
    if (parts.size() != 2)
        return 0;
    bool okNum = false;
    bool okDen = false;
    const double num = parts.at(0).toDouble(&okNum);
    const double den = parts.at(1).toDouble(&okDen);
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
    if (shownWidth / height > crop) {
        const double width = height * crop / m_pixelAspect;
        return QRectF((full.width() - width) / 2, 0, width, height);
    }
    const double cropHeight = shownWidth / crop;
    return QRectF(0, (height - cropHeight) / 2, full.width(), cropHeight);
}

double VideoView::displayAspect() const
{
    if (const double aspect = ratioValue(m_aspectRatio); aspect > 0)
        return aspect;
    if (const double crop = ratioValue(m_cropGeometry); crop > 0)
        return crop;
    return m_frame.height() > 0 ? m_frame.width() * m_pixelAspect / m_frame.height() : 1.0;
}

QRectF VideoView::targetRect(const QSizeF& size) const
{
    const double aspect = displayAspect();
    if (size.isEmpty() || aspect <= 0)
        return {};
    if (size.width() / size.height() > aspect) {
        const double width = size.height() * aspect;
        return QRectF((size.width() - width) / 2, 0, width, size.height());
    }
    const double height = size.width() / aspect;
    return QRectF(0, (size.height() - height) / 2, size.width(), height);
}

void VideoView::paintEvent(QPaintEvent*)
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
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(target, m_frame, sourceRect());
}

} // namespace platform
