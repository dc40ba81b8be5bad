/*
 * Paints one image scaled to fill the widget at an adjustable opacity. Any change of image or
 * opacity schedules a repaint, and the widget lets mouse events pass to what lies beneath.
 */
#include "ImageView.h"

#include <QPaintEvent>
#include <QPainter>

namespace platform {

ImageView::ImageView(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void ImageView::setImage(const QImage& image)
{
    m_image = image;
    update();
}

void ImageView::setAlpha(qreal alpha)
{
    if (alpha == m_alpha)
        return;
    m_alpha = alpha;
    update();
}

void ImageView::paintEvent(QPaintEvent* event)
{
    if (m_image.isNull() || m_alpha <= 0.0)
        return;
    QPainter painter(this);
    painter.setOpacity(m_alpha);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Only the exposed part is drawn, from the matching part of the image.
    const QRectF target = event->rect();
    // Widget-to-image scale: a 200-pixel-wide image in a 100-wide widget gives sx 2, so an exposed
    // rect at x 10, width 20 is read from image x 20, width 40.
    const qreal sx = qreal(m_image.width()) / width();
    const qreal sy = qreal(m_image.height()) / height();
    const QRectF source(target.x() * sx, target.y() * sy, target.width() * sx, target.height() * sy);
    painter.drawImage(target, m_image, source);
}

} // namespace platform
