/*
 * Renders an image into a bitmap sized in points at the application's pixel ratio.
 */
#include "ImageResize.h"

#include <cmath>

#include <QGuiApplication>
#include <QPainter>

QImage imageWithImageScaledToSize(const QImage& image, const QSizeF& size)
{
    // Without a GUI application the ratio is 1.
    const qreal scale = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // At ratio 2, 10.3 x 4 points give 21 x 8 pixels, and each side is at least 1, so an empty
    // size still makes a valid image.
    const QSize pixels(qMax(1, qRound(size.width() * scale)), qMax(1, qRound(size.height() * scale)));
    QImage result(pixels, QImage::Format_ARGB32_Premultiplied);
    result.setDevicePixelRatio(scale);
    result.fill(Qt::transparent);
    if (image.isNull())
        return result;
    QPainter painter(&result);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRectF(QPointF(0, 0), size), image);
    return result;
}
