/*
 * Implements what the column and row heading strips share: where a strip sits for its page, a grey
 * background painted in bands before the subclass draws its lines and labels, and turning presses,
 * drags and shift-clicks into whole-column or whole-row selections. Mouse events feed touchesBegan
 * and touchesMoved, which map points to pairs through the subclass's pairAt, merge them with
 * SpreadsheetView::selectPairs and then notify the controller with cellSelected. A press records
 * m_pressPoint and m_pressed, and a later move reads them. Without a controller, nothing is
 * selected.
 */
#include "HeadingStrip.h"

#include <algorithm>

#include <QApplication>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include "sheet_screen/SpreadsheetTileController.h"
#include "sheet_screen/SpreadsheetView.h"
#include "spreadsheet/GridConstants.h"

HeadingStrip::HeadingStrip(const QRect& frame, const PageNumber& page, QWidget* parent)
    : QWidget(parent)
    , m_pageNumber(page)
{
    // A frame of width 100 and height 44 at (0, 0) on page (2, 3) is moved so its top left is at
    // (200, 132).
    QRect placed = frame;
    if (frame.topLeft() == QPoint(0, 0))
        placed.moveTopLeft(QPoint(frame.width() * page.x(), frame.height() * page.y()));
    setGeometry(placed);
    // paintEvent fills every exposed pixel itself, so Qt skips clearing the background first.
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

QFont HeadingStrip::labelFont()
{
    QFont font = QApplication::font();
    font.setPixelSize(17);
    return font;
}

void HeadingStrip::drawLabel(QPainter& painter, const QRectF& rect, const QString& text)
{
    const QFont font = labelFont();
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // A row number fits the strip, which is made as wide as its digits at
    // their widest: it is laid out once, to be drawn.
    thread_local QFont digitsFont;
    thread_local double widestDigit = 0;
    // The widest digit is measured again only on the first call on a thread or after the label
    // font changes.
    if (digitsFont != font || widestDigit <= 0) {
        const QFontMetricsF metrics(font);
        widestDigit = 0;
        for (char c = '0'; c <= '9'; ++c)
            widestDigit = std::max(widestDigit, metrics.horizontalAdvance(QLatin1Char(c)));
        digitsFont = font;
    }
    // Only ASCII digits take the fast path. With a widest digit of 10 points, "123" needs 30
    // points plus paddingLeft. Any other text, or digits that don't fit, are cut with a trailing
    // ellipsis.
    const bool digits
        = std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isDigit() && c.unicode() < 0x80; });
    const bool fits = digits && widestDigit * double(text.size()) + grid::paddingLeft <= rect.width();
    const QString shown = fits ? text : QFontMetricsF(font).elidedText(text, Qt::ElideRight, rect.width());
    painter.drawText(rect, Qt::AlignCenter | Qt::TextSingleLine, shown);
}

void HeadingStrip::paintEvent(QPaintEvent* event)
{
    // Scrolling exposes only a part of a strip: only that part is drawn.
    QPainter painter(this);
    // The background is laid first; the subclass then draws over it.
    SpreadsheetView::fillInBands(painter, event->rect(), stripColor());
    draw(painter, event->rect());
}

void HeadingStrip::select(const QList<QPointF>& points, bool moved)
{
    if (!m_controller)
        return;
    // Only a single-point touch stores the text being edited. A two-point span does not.
    if (points.size() < 2)
        m_controller->cellValueUpdate();
    QList<Pair> pairs;
    for (const QPointF& point : points)
        pairs.append(pairAt(point));
    CellRange& selection = m_controller->marks().selection;
    SpreadsheetView::selectPairs(selection, pairs, false);
    // A new touch always notifies the controller. A move notifies it only when the range differs
    // from lastSelection, so dragging within the same heading stays quiet.
    if (!moved || SpreadsheetView::selectionMoved(selection, m_controller->lastSelection()))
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

void HeadingStrip::extendSelection(const QPointF& point)
{
    if (!m_controller)
        return;
    CellRange& selection = m_controller->marks().selection;
    const std::optional<Pair> anchor = selection.start;
    const Pair clicked = pairAt(point);
    // pairAt gives (column, -1) for a column and (-1, row) for a row, so a negative y means a
    // column was clicked. An anchor that is a whole line of the other kind, or no anchor at all,
    // turns the shift-click into a plain touch.
    const bool columns = clicked.y() < 0;
    if (!anchor || (columns ? anchor->x() : anchor->y()) < 0) {
        touchesBegan({point});
        return;
    }
    m_controller->cellValueUpdate();
    // A cell or a range turns into the whole columns (rows) it spans.
    const std::optional<Pair> far = selection.end;
    // An anchor (2, 5) with far corner (4, 7), shift-clicked on column 6, becomes (2, -1).
    // selectPairs then keeps that start and sets the far corner to (6, -1).
    if (columns && anchor->y() >= 0)
        selection = {Pair(anchor->x(), -1), far ? std::optional<Pair>(Pair(far->x(), -1)) : std::nullopt};
    else if (!columns && anchor->x() >= 0)
        selection = {Pair(-1, anchor->y()), far ? std::optional<Pair>(Pair(-1, far->y())) : std::nullopt};
    SpreadsheetView::selectPairs(selection, {clicked}, true);
    m_controller->cellSelected();
}

void HeadingStrip::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_pressPoint = event->position();
    // Shift spans from the selection's anchor and starts no drag.
    m_pressed = !(event->modifiers() & Qt::ShiftModifier);
    if (m_pressed)
        touchesBegan({event->position()});
    else
        extendSelection(event->position());
}

void HeadingStrip::mouseMoveEvent(QMouseEvent* event)
{
    // Only a left drag that began with an unshifted press moves the selection.
    if (!m_pressed || !(event->buttons() & Qt::LeftButton))
        return;
    // A drag spans the pressed heading and the one under the pointer.
    const QList<QPointF> points {m_pressPoint, event->position()};
    // The same heading under both points is sent as one point, which also stores the edited text.
    // Different headings are sent as a span, ordered smaller-first by selectPairs.
    if (pairAt(points[0]) == pairAt(points[1]))
        touchesMoved({points[0]});
    else
        touchesMoved(points);
}
