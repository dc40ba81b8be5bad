/*
 * Draws a repeatable test photo: a dark bluish background with seeded noise, then the page polygon
 * filled in off-white with antialiased edges, so the finder sees a strong page outline.
 */
#include "ScannerTestImages.h"

#include <random>

#include <QPainter>
#include <QPolygonF>

namespace testimages {

QImage pageInPerspective(const QSize& size, const scanner::Square& corners, unsigned seed)
{
    QImage image(size, QImage::Format_RGB32);
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            // Each pixel's level stays within 34..46, plus 2 or 6 in green and blue, far below the
            // page's 228..235.
            const int v = 40 + noise(random);
            line[x] = qRgb(v, v + 2, v + 6);
        }
    }
    QPolygonF page;
    for (const cv::Point& corner : corners)
        page << QPointF(corner.x, corner.y);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(235, 235, 228));
    painter.drawPolygon(page);
    return image;
}

} // namespace testimages
