/*
 * Paints a filled, antialiased triangle whose place along the width follows the progress, over a
 * transparent background.
 */
#include "VLCLinearProgressIndicator.h"

#include <QPainter>
#include <QPainterPath>

VLCLinearProgressIndicator::VLCLinearProgressIndicator(QWidget* parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_TranslucentBackground);
}

QPolygonF VLCLinearProgressIndicator::marker(const QSizeF& size, float progress)
{
    const double h = size.height();
    const double x = size.width() * progress;
    // Example: width 200, height 20 and progress 0.5 give x 100 and corners (83,2), (90,15) and
    // (97,2), with the apex below at x - h/2.
    return QPolygonF({QPointF(x - h + 3, 2), QPointF(x - h * 0.5, h - 5), QPointF(x - 3, 2)});
}

void VLCLinearProgressIndicator::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor colour = QColor::fromRgbF(0.792f, 0.408f, 0.0f, 0.9f);
    QPainterPath path;
    path.addPolygon(marker(size(), m_progress));
    path.closeSubpath();
    painter.setPen(QPen(colour, 6));
    painter.setBrush(colour);
    painter.drawPath(path);
}
