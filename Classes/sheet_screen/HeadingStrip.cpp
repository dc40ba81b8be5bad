#include "HeadingStrip.h"

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "sheet_screen/SpreadsheetTileController.h"
#include "sheet_screen/SpreadsheetView.h"

HeadingStrip::HeadingStrip(const QRect& frame, const PageNumber& page, QWidget* parent)
    : QWidget(parent)
    , m_pageNumber(page)
{
    QRect placed = frame;
    if (frame.topLeft() == QPoint(0, 0))
        placed.moveTopLeft(QPoint(frame.width() * page.x(), frame.height() * page.y()));
    setGeometry(placed);
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::NoFocus);
}

QColor HeadingStrip::stripColor()
{
    return QColor::fromRgbF(0.9f, 0.9f, 0.9f);
}

void HeadingStrip::strokeSeparator(QPainter& painter, const QPointF& from, const QPointF& to)
{
    QPen pen(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.5f));
    pen.setWidthF(0.25);
    SpreadsheetView::strokeGridLine(painter, pen, from, to);
}

void HeadingStrip::drawLabel(QPainter& painter, const QRectF& rect, const QString& text)
{
    QFont font = QApplication::font();
    font.setPixelSize(17);
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    const QString shown = QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

void HeadingStrip::paintEvent(QPaintEvent* event)
{
    // Scrolling exposes only a part of a strip: only that part is drawn.
    QPainter painter(this);
    SpreadsheetView::fillInBands(painter, event->rect(), stripColor());
    draw(painter, event->rect());
}

void HeadingStrip::select(const QList<QPointF>& points, bool moved)
{
    if (points.size() < 2 && m_controller)
        m_controller->cellValueUpdate();
    QList<Pair> pairs;
    for (const QPointF& point : points)
        pairs.append(pairAt(point));
    SpreadsheetView::selectPairs(pairs, false);
    if (m_controller && (!moved || SpreadsheetView::selectionMoved()))
        m_controller->cellSelected();
}

void HeadingStrip::touchesBegan(const QList<QPointF>& points)
{
    select(points, false);
}

void HeadingStrip::touchesMoved(const QList<QPointF>& points)
{
    select(points, true);
}

void HeadingStrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressPoint = event->position();
    touchesBegan({event->position()});
}

void HeadingStrip::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    // A drag spans the pressed heading and the one under the pointer.
    const QList<QPointF> points {m_pressPoint, event->position()};
    if (pairAt(points[0]) == pairAt(points[1]))
        touchesMoved({points[0]});
    else
        touchesMoved(points);
}
