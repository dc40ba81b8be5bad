/*
 * Paints the corner box in the heading strips' colour, with their separators: one at the height of
 * one row, and one on its rightmost pixel column.
 */
#include "BoxView.h"

#include <QPainter>

#include "sheet_screen/HeadingStrip.h"
#include "spreadsheet/GridConstants.h"

BoxView::BoxView(QWidget* parent)
    : QWidget(parent)
{
    // paintEvent fills the whole rect, so Qt need not clear the background first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void BoxView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), HeadingStrip::stripColor());
    const double rowH = grid::defaultRowHeight;
    const double x = width() - 1;
    HeadingStrip::strokeSeparator(painter, QPointF(0, rowH), QPointF(width(), rowH));
    HeadingStrip::strokeSeparator(painter, QPointF(x, 0), QPointF(x, height()));
}
