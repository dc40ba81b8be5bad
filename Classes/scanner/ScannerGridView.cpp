/*
 * Draws the page-detection overlay over the camera preview as a transparent widget that lets
 * clicks through. setPoints stores all four corners and schedules a repaint. paintEvent then
 * shades everything outside the quadrilateral, strokes its outline and draws two lines each way at
 * about one and two thirds.
 */
#include "ScannerGridView.h"

#include <QPainter>
#include <QPainterPath>

ScannerGridView::ScannerGridView(const QRect& frame, QWidget* parent)
    : QWidget(parent)
    , m_points(scanner::viewOutline(frame.size()))
{
    // The frame is given in the parent's coordinates. The overlay is translucent so the preview
    // shows through, and transparent for mouse events so taps reach the view beneath, where the
    // controller's event filter handles them.
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAutoFillBackground(false);
}

void ScannerGridView::setPoints(const scanner::OverlayPoints& points)
{
    m_points = points;
    update();
}

void ScannerGridView::paintEvent(QPaintEvent*)
{
    // Copied once, so the shading, the outline and the thirds all use the same four corners.
    const scanner::OverlayPoints p = m_points;
    const qreal w = width();
    const qreal h = height();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    // The view's rectangle and the page in one path: with the page's corners
    // turning the other way, the winding rule leaves the page clear.
    QPainterPath shade;
    shade.setFillRule(Qt::WindingFill);
    shade.moveTo(0, 0);
    shade.lineTo(w, 0);
    shade.lineTo(w, h);
    shade.lineTo(0, h);
    shade.lineTo(0, 0);
    // The joining segment from (0,0) to p[0] is crossed once each way, so it adds nothing to the
    // winding. If the corners turned the same way as the rectangle, the winding count inside the
    // page would be 2 and the page would be shaded as well.
    shade.lineTo(p[0]);
    shade.lineTo(p[1]);
    shade.lineTo(p[2]);
    shade.lineTo(p[3]);
    shade.lineTo(p[0]);
    shade.lineTo(0, 0);
    shade.closeSubpath();
    painter.fillPath(shade, QColor::fromRgbF(0, 0, 0, 0.2f));

    const QColor outline = QColor::fromRgbF(0.2f, 0.2f, 1.0f, 0.8f);
    QPainterPath page;
    page.moveTo(p[0]);
    page.lineTo(p[1]);
    page.lineTo(p[2]);
    page.lineTo(p[3]);
    page.closeSubpath();
    painter.strokePath(page, QPen(outline, 2));

    // The thirds, with the weights 0.6666 and 0.3333 rather than exact thirds.
    painter.setPen(QPen(outline, 1));
    auto mix = [](const QPointF& a, qreal wa, const QPointF& b, qreal wb) { return a * wa + b * wb; };
    constexpr qreal two = 0.6666;
    constexpr qreal one = 0.3333;
    // With p[0]=(0,0), p[1]=(300,0), p[2]=(300,600) and p[3]=(0,600), this line runs from
    // (99.99,0) to (99.99,600). The next line runs at x 199.98, and the last two run across at y
    // 199.98 and 399.96.
    painter.drawLine(mix(p[0], two, p[1], one), mix(p[3], two, p[2], one));
    painter.drawLine(mix(p[0], one, p[1], two), mix(p[3], one, p[2], two));
    painter.drawLine(mix(p[0], two, p[3], one), mix(p[1], two, p[2], one));
    painter.drawLine(mix(p[0], one, p[3], two), mix(p[1], one, p[2], two));
}
