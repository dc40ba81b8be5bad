#include "SpreadsheetView.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>

#include <QApplication>
#include <QCache>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStaticText>

#include "sheet_screen/SpreadsheetTileController.h"
#include "spreadsheet/Cell.h"
#include "spreadsheet/ColumnDefinition.h"
#include "spreadsheet/Formula.h"
#include "spreadsheet/GridConstants.h"
#include "spreadsheet/Spreadsheet.h"

namespace {

constexpr double fontSize = 17;

const QColor selectionFill = QColor::fromRgbF(1.0f, 0.5f, 1.0f, 0.25f);
const QColor selectionOutline = QColor::fromRgbF(1.0f, 0.5f, 1.0f, 0.75f);

QPen gridPen()
{
    QPen pen(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 0.5f));
    pen.setWidthF(0.25);
    return pen;
}

QPen selectionPen()
{
    QPen pen(selectionOutline);
    pen.setWidthF(5);
    pen.setJoinStyle(Qt::RoundJoin);
    pen.setCapStyle(Qt::RoundCap);
    return pen;
}

QPen clipboardPen()
{
    QPen pen(Qt::white);
    pen.setWidthF(2);
    pen.setJoinStyle(Qt::MiterJoin);
    pen.setCapStyle(Qt::SquareCap);
    // Dash lengths 2 and 4 points, phase 4, in units of the pen width.
    pen.setDashPattern({1, 2});
    pen.setDashOffset(2);
    return pen;
}

void strokeLine(QPainter& painter, const QPen& pen, const QPointF& from, const QPointF& to)
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(pen);
    painter.drawLine(from, to);
}

// Whether the painter draws into pixels (a widget or an image, not a printer)
// one point to a pixel, unscaled.
bool paintsPixels(QPainter& painter)
{
    return painter.paintEngine() && painter.paintEngine()->type() == QPaintEngine::Raster
        && painter.deviceTransform().type() <= QTransform::TxTranslate;
}

void strokeOutline(QPainter& painter, const QPen& pen, const QRectF& rect)
{
    QPainterPath path(rect.topLeft());
    path.lineTo(rect.topRight());
    path.lineTo(rect.bottomRight());
    path.lineTo(rect.bottomLeft());
    path.lineTo(rect.topLeft());
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawPath(path);
}

// The summed widths of the columns from `from` through `to`.
double widthOfColumns(const QList<ColumnDefinition>& columns, int from, int to)
{
    double width = 0;
    for (int c = std::max(from, 0); c <= to && c < columns.size(); ++c)
        width += columns[c].width();
    return width;
}

// The extent of a mark from its start through its end (or the start alone).
QSizeF markSize(const QList<ColumnDefinition>& columns, const Pair& start, const std::optional<Pair>& end)
{
    const int rowH = grid::defaultRowHeight;
    if (!end)
        return {widthOfColumns(columns, start.x(), start.x()), double(rowH)};
    return {widthOfColumns(columns, start.x(), end->x()), double(rowH) * (end->y() + 1 - start.y())};
}

// A cell's font style: bold and italic as bits.
int fontStyle(const Cell& cell)
{
    return (cell.isBoldFont() ? 1 : 0) | (cell.isItalicFont() ? 2 : 0);
}

// The fonts of the four styles, by fontStyle().
std::array<QFont, 4> cellFonts()
{
    std::array<QFont, 4> fonts;
    for (int style = 0; style < 4; ++style) {
        const bool bold = style & 1;
        const bool italic = style & 2;
        QFont font = bold && italic ? QFont(QStringLiteral("Liberation Sans")) : QApplication::font();
        font.setPixelSize(int(fontSize));
        font.setBold(bold);
        font.setItalic(italic);
        fonts[size_t(style)] = font;
    }
    return fonts;
}

// A laid-out line: its text, font style and width.
struct LineKey
{
    QString text;
    int style = 0;
    double width = 0;
    bool operator==(const LineKey& other) const
    {
        return style == other.style && width == other.width && text == other.text;
    }
};

size_t qHash(const LineKey& key, size_t seed = 0)
{
    return qHashMulti(seed, key.text, key.style, key.width);
}

// The lines laid out on this thread in `fonts`, the least recently drawn
// dropped first (dropping them all at once would have the next frame lay out
// every text again); those of other fonts (the application's font changed)
// are dropped.
QCache<LineKey, QStaticText>& laidOutLines(const std::array<QFont, 4>& fonts)
{
    thread_local QCache<LineKey, QStaticText> lines(8192);
    thread_local std::array<QFont, 4> linesFonts;
    if (fonts != linesFonts) {
        lines.clear();
        linesFonts = fonts;
    }
    return lines;
}

// How many characters of a cell's text a line of `width` can show: no glyph
// is narrower than a pixel, and one more makes the ellipsis show that the
// text goes on.
qsizetype longestShownLine(double width)
{
    return qsizetype(std::max(0.0, width)) + 2;
}

// A cell's text as shown on one line: runs of white space as one space, none
// at the ends, and of a longer text only its beginning, as long as the line
// can show. Laying out or even copying a text of megabytes for a cell of a
// few words would take seconds and gigabytes.
QString shownLine(const QString& text, double width)
{
    const qsizetype count = longestShownLine(width);
    if (text.size() <= count)
        return text.simplified();
    QString line;
    line.reserve(count);
    bool space = false;
    for (qsizetype i = 0; i < text.size() && line.size() < count; ++i) {
        const QChar c = text.at(i);
        if (c.isSpace()) {
            space = !line.isEmpty();
            continue;
        }
        if (space)
            line += QLatin1Char(' ');
        space = false;
        line += c;
    }
    return line;
}

// A cell's text on one line, cut with an ellipsis when it does not fit. On
// screen the laid-out lines are kept: a scrolling grid shows the same texts
// frame after frame, and laying them out is most of a frame's work.
void drawCellText(QPainter& painter, const QRectF& rect, Qt::Alignment align, const QFont& font, int style,
    QCache<LineKey, QStaticText>& lines, const QString& text)
{
    if (!paintsPixels(painter)) {
        const QString shown
            = QFontMetricsF(font).elidedText(shownLine(text, rect.width()), Qt::ElideRight, rect.width());
        painter.drawText(rect, int(align) | Qt::TextSingleLine, shown);
        return;
    }
    // A short text is its own key, as it comes: no copy on a frame that
    // finds it laid out.
    LineKey key {text.size() <= longestShownLine(rect.width()) ? text : shownLine(text, rect.width()), style,
        rect.width()};
    QStaticText* line = lines.object(key);
    if (!line) {
        auto made = std::make_unique<QStaticText>(
            QFontMetricsF(font).elidedText(shownLine(key.text, rect.width()), Qt::ElideRight, rect.width()));
        made->setTextFormat(Qt::PlainText);
        made->setPerformanceHint(QStaticText::AggressiveCaching);
        made->prepare(QTransform(), font);
        line = made.get();
        lines.insert(std::move(key), made.release());
    }
    const QSizeF size = line->size();
    const double x = align & Qt::AlignRight ? rect.right() - size.width() : rect.left();
    painter.drawStaticText(QPointF(x, rect.top() + (rect.height() - size.height()) / 2), *line);
}

} // namespace

// A grid line, across or down. Qt's raster engine hands a blend of more than
// about 96 spans to its thread pool and waits for it, and a thin line is one
// span a pixel: drawn whole, a tile's grid lines would spend each frame in
// thread hand-offs. Pieces of 64 points are blended on the painting thread. On
// screen the thin line is one pixel wide and is filled as such, which skips
// the stroker; elsewhere (printing) it keeps its pen, with flat caps so that
// the pieces do not overlap.
void SpreadsheetView::strokeGridLine(QPainter& painter, QPen pen, const QPointF& from, const QPointF& to)
{
    // 64 points; longer in a drawing scaled down (a whole sheet as one
    // picture), so that a piece still covers about 64 pixels.
    const QTransform& transform = painter.worldTransform();
    const double scale = std::max(
        std::hypot(transform.m11(), transform.m12()), std::hypot(transform.m21(), transform.m22()));
    const double piece = 64 / std::clamp(scale, 1e-6, 1.0);
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QPointF delta = to - from;
    const int pieces
        = std::max(1, int(std::ceil(std::max(std::abs(delta.x()), std::abs(delta.y())) / piece)));
    const bool raster = paintsPixels(painter);
    pen.setCapStyle(Qt::FlatCap);
    if (!raster)
        painter.setPen(pen);
    // A pen thinner than a pixel covers that part of it.
    QColor fill = pen.color();
    fill.setAlphaF(fill.alphaF() * float(std::min(1.0, pen.widthF())));
    for (int i = 0; i < pieces; ++i) {
        const QPointF a = from + delta * (double(i) / pieces);
        const QPointF b = from + delta * (double(i + 1) / pieces);
        if (!raster)
            painter.drawLine(a, b);
        else if (delta.x() == 0)
            painter.fillRect(QRectF(a.x(), std::min(a.y(), b.y()), 1, std::abs(b.y() - a.y())), fill);
        else
            painter.fillRect(QRectF(std::min(a.x(), b.x()), a.y(), std::abs(b.x() - a.x()), 1), fill);
    }
}

// Fills a rectangle. On screen a fill taller than a band is made band by
// band, with the band edges on whole pixels: Qt's raster engine would hand
// it to its thread pool and wait (see strokeGridLine).
void SpreadsheetView::fillInBands(QPainter& painter, const QRectF& rect, const QColor& fill)
{
    constexpr double band = 64;
    if (rect.height() <= band || !paintsPixels(painter)) {
        painter.fillRect(rect, fill);
        return;
    }
    for (double top = rect.top(); top < rect.bottom();) {
        const double next = std::min(rect.bottom(), (std::floor(top / band) + 1) * band);
        painter.fillRect(QRectF(rect.left(), top, rect.width(), next - top), fill);
        top = next;
    }
}

SpreadsheetView::SpreadsheetView(const QRect& frame, const PageNumber& page, QWidget* parent)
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

QColor SpreadsheetView::backgroundColor(int code)
{
    static const float table[8][3]
        = {{1.0f, 1.0f, 1.0f}, {0.84f, 0.84f, 0.84f}, {0.97f, 0.59f, 0.48f}, {0.99f, 0.78f, 0.54f},
            {1.0f, 0.97f, 0.6f}, {0.51f, 0.79f, 0.61f}, {0.43f, 0.81f, 0.97f}, {0.52f, 0.58f, 0.79f}};
    if (code < 0 || code > 7)
        return {};
    return QColor::fromRgbF(table[code][0], table[code][1], table[code][2]);
}

QColor SpreadsheetView::textColor(int code)
{
    static const float table[8][3]
        = {{0.0f, 0.0f, 0.0f}, {0.537f, 0.537f, 0.537f}, {0.93f, 0.11f, 0.14f}, {0.97f, 0.58f, 0.12f},
            {1.0f, 0.94f, 0.0f}, {0.22f, 0.7f, 0.29f}, {0.0f, 0.68f, 0.94f}, {0.0f, 0.33f, 0.65f}};
    if (code < 0 || code > 7)
        return {};
    return QColor::fromRgbF(table[code][0], table[code][1], table[code][2]);
}

void SpreadsheetView::drawPage(QPainter& painter, Spreadsheet& sheet, const GridMarks& marks,
    const PageNumber& page, const QSizeF& tileSize)
{
    drawPage(painter, sheet, marks, page, tileSize, QRectF(QPointF(0, 0), tileSize));
}

void SpreadsheetView::drawPage(QPainter& painter, Spreadsheet& sheet, const GridMarks& marks,
    const PageNumber& page, const QSizeF& tileSize, const QRectF& exposed)
{
    drawArea(painter, sheet, marks,
        QRectF(QPointF(page.x() * tileSize.width(), page.y() * tileSize.height()), tileSize), exposed);
}

// What an area of the sheet shows: the rows and columns touching it, where
// they lie on the painter, and the marks to draw.
struct SpreadsheetView::DrawnArea
{
    DrawnArea(Spreadsheet& sheet, const GridMarks& marks, const QRectF& area, const QRectF& exposed);

    double top = 0;
    double startX = 0;
    double startY = 0;
    double tileW = 0;
    double tileH = 0;
    QRectF exposed;
    int c0 = 0;
    int r0 = 0;
    int toCol = 0;
    long long rowEnd = 0;
    QList<ColumnDefinition> columns;
    std::optional<Pair> selected;
    std::optional<Pair> selectedTo;
    std::optional<Pair> copied;
    std::optional<Pair> copiedTo;

    double rowTop(long long r) const { return top + double(r - r0) * grid::defaultRowHeight; }
    double colX(int c) const { return columns[c].absoluteX() - startX; }
    // Cells and lines outside the exposed part are left out (the marks are not).
    bool rowShown(long long r) const
    {
        return rowTop(r) < exposed.bottom() && rowTop(r) + grid::defaultRowHeight > exposed.top();
    }
    bool columnShown(int c) const
    {
        return colX(c) < exposed.right() && colX(c) + columns[c].width() > exposed.left();
    }
};

SpreadsheetView::DrawnArea::DrawnArea(
    Spreadsheet& sheet, const GridMarks& marks, const QRectF& area, const QRectF& exposedPart)
    : startX(std::trunc(area.x()))
    , startY(std::trunc(area.y()))
    , tileW(area.width())
    , tileH(area.height())
    , exposed(exposedPart)
{
    const int rowH = grid::defaultRowHeight;
    // The rows and columns touching the area.
    int firstRow = int(std::floor(area.y() / rowH));
    rowEnd = (long long)(std::ceil(firstRow + tileH / rowH)) + 1;
    const int fromCol = sheet.columnAtCoordinateX(area.x());
    toCol = sheet.columnAtCoordinateX(area.right());
    toCol = toCol < sheet.columnDefinitionCount() ? toCol + 1 : sheet.columnDefinitionCount();

    // Marks starting in an earlier page are drawn here too.
    selected = marks.selection.start;
    selectedTo = marks.selection.end;
    copied = marks.clipboard.start;
    if (copied && copied->x() == -1 && copied->y() == -1)
        copied.reset();
    copiedTo = copied ? marks.clipboard.end : std::nullopt;
    int firstCol = fromCol;
    if (selected && selectedTo) {
        firstCol = fromCol - (selectedTo->x() - selected->x());
        firstRow -= selectedTo->y() - selected->y();
    } else if (copied && copiedTo) {
        firstCol = fromCol - (copiedTo->x() - copied->x());
        firstRow -= copiedTo->y() - copied->y();
    }
    if (firstCol >= grid::maxColumns)
        firstCol = grid::maxColumns - 1;
    if (grid::maxColumns >= 1 && grid::maxColumns < toCol)
        toCol = grid::maxColumns;
    if (grid::maxRows >= 1 && grid::maxRows < rowEnd)
        rowEnd = grid::maxRows;
    c0 = std::max(firstCol, 0);
    r0 = std::max(firstRow, 0);
    top = double(r0) * rowH - area.y();
    columns = sheet.columnDefinitions();
    toCol = std::min<int>(toCol, int(columns.size()));
}

void SpreadsheetView::drawArea(
    QPainter& painter, Spreadsheet& sheet, const GridMarks& marks, const QRectF& area, const QRectF& exposed)
{
    const DrawnArea drawn(sheet, marks, area, exposed);
    painter.save();
    fillInBands(painter, QRectF(QPointF(0, 0), area.size()) & exposed, Qt::white);
    fillCellBackgrounds(painter, sheet, drawn);
    strokeGridLines(painter, drawn);
    drawCellsAndMarks(painter, sheet, drawn);
    drawWholeLineMarks(painter, sheet, drawn);
    painter.restore();
}

// White is already laid; only coloured cells are filled.
void SpreadsheetView::fillCellBackgrounds(QPainter& painter, Spreadsheet& sheet, const DrawnArea& a)
{
    const int rowH = grid::defaultRowHeight;
    for (int c = a.c0; c < a.toCol; ++c) {
        if (!a.columnShown(c))
            continue;
        for (long long r = a.r0; r < a.rowEnd; ++r) {
            if (!a.rowShown(r))
                continue;
            const Cell* cell = sheet.existingCell(int(r), c);
            const QColor fill = cell ? backgroundColor(cell->background()) : QColor();
            if (fill.isValid() && cell->background() != 0)
                painter.fillRect(QRectF(a.colX(c), a.rowTop(r), a.columns[c].width(), rowH), fill);
        }
    }
}

void SpreadsheetView::strokeGridLines(QPainter& painter, const DrawnArea& a)
{
    const QPen grid = gridPen();
    // Grid lines within the exposed part, whole pixels around it.
    const double linesTop = std::max(0.0, std::floor(a.exposed.top()));
    const double linesBottom = std::min(a.tileH, std::ceil(a.exposed.bottom()) + 1);
    const double linesLeft = std::max(0.0, std::floor(a.exposed.left()));
    const double linesRight = std::min(a.tileW, std::ceil(a.exposed.right()) + 1);
    for (int c = a.c0; c < a.toCol; ++c) {
        const double x = a.colX(c) + a.columns[c].width() - 1;
        if (x + 1 >= linesLeft && x <= linesRight && linesTop < linesBottom)
            strokeGridLine(painter, grid, QPointF(x, linesTop), QPointF(x, linesBottom));
    }
    for (long long r = a.r0; r < a.rowEnd; ++r) {
        if (a.rowTop(r) + 1 >= linesTop && a.rowTop(r) <= linesBottom && linesLeft < linesRight)
            strokeGridLine(painter, grid, QPointF(linesLeft, a.rowTop(r)), QPointF(linesRight, a.rowTop(r)));
    }
}

void SpreadsheetView::drawCellsAndMarks(QPainter& painter, Spreadsheet& sheet, const DrawnArea& a)
{
    const int rowH = grid::defaultRowHeight;
    const int pad = grid::paddingLeft;
    // Texts and the marks anchored in a cell. Font and pen are set only
    // when they change (the marks set their own). Row by row: a text's
    // glyphs are blended into pixels its row's neighbours have just touched,
    // not into those of a column drawn a screen's height before. (A mark
    // spans down and right from the cell it is drawn at, so the texts under
    // it come after it in either order.)
    const std::array<QFont, 4> fonts = cellFonts();
    QCache<LineKey, QStaticText>& lines = laidOutLines(fonts);
    int textStyle = -1;
    QColor textPen;
    for (long long r = a.r0; r < a.rowEnd; ++r) {
        for (int c = a.c0; c < a.toCol; ++c) {
            const QRectF cellRect(a.colX(c), a.rowTop(r), a.columns[c].width(), rowH);
            Cell* cell = a.columnShown(c) && a.rowShown(r) ? sheet.existingCell(int(r), c) : nullptr;
            if (cell) {
                // A line shows no more of the text than its width allows,
                // even where runs of white space shrink to one.
                const QString text
                    = cell->displayBeginning(4 * longestShownLine(a.columns[c].width()), &sheet);
                if (!text.isEmpty()) {
                    const int style = fontStyle(*cell);
                    QColor color = textColor(cell->foreground());
                    if (!color.isValid())
                        color = Qt::black;
                    if (textStyle < 0) {
                        painter.setRenderHint(QPainter::Antialiasing, true);
                        painter.setRenderHint(QPainter::TextAntialiasing, true);
                    }
                    if (style != textStyle)
                        painter.setFont(fonts[size_t(style)]);
                    if (style != textStyle || color != textPen)
                        painter.setPen(color);
                    textStyle = style;
                    textPen = color;
                    const QRectF textRect = cellRect.adjusted(pad, 0, -pad, 0);
                    const int format = cell->format();
                    const Qt::Alignment align
                        = Qt::AlignVCenter | (format >= 1 && format <= 3 ? Qt::AlignRight : Qt::AlignLeft);
                    drawCellText(painter, textRect, align, fonts[size_t(style)], style, lines, text);
                }
            }
            if (a.selected && a.selected->x() == c && a.selected->y() == r) {
                const QRectF mark(cellRect.topLeft(), markSize(a.columns, *a.selected, a.selectedTo));
                fillInBands(painter, mark, selectionFill);
                strokeOutline(painter, selectionPen(), mark);
                textStyle = -1;
            }
            if (a.copied && a.copied->x() == c && a.copied->y() == r) {
                strokeOutline(painter, clipboardPen(),
                    QRectF(cellRect.topLeft(), markSize(a.columns, *a.copied, a.copiedTo)));
                textStyle = -1;
            }
        }
    }
}

// Whole columns and whole rows.
void SpreadsheetView::drawWholeLineMarks(QPainter& painter, Spreadsheet& sheet, const DrawnArea& a)
{
    const int rowH = grid::defaultRowHeight;
    if (a.selected && a.selected->y() == -1 && a.selected->x() >= 0) {
        const double width
            = widthOfColumns(a.columns, a.selected->x(), a.selectedTo ? a.selectedTo->x() : a.selected->x());
        const double x = a.selected->getCoordinateX(sheet) - a.startX;
        fillInBands(painter, QRectF(x, 0, width, a.tileH), selectionFill);
        strokeLine(painter, selectionPen(), QPointF(x, 0), QPointF(x, a.tileH));
        strokeLine(painter, selectionPen(), QPointF(x + width, 0), QPointF(x + width, a.tileH));
    }
    if (a.copied && a.copied->y() == -1 && a.copied->x() >= 0) {
        const double width
            = widthOfColumns(a.columns, a.copied->x(), a.copiedTo ? a.copiedTo->x() : a.copied->x());
        const double x = a.copied->getCoordinateX(sheet) - a.startX;
        strokeLine(painter, clipboardPen(), QPointF(x, 0), QPointF(x, a.tileH));
        strokeLine(painter, clipboardPen(), QPointF(x + width, 0), QPointF(x + width, a.tileH));
    }
    if (a.selected && a.selected->x() == -1 && a.selected->y() >= 0) {
        const double height = double(rowH) * (a.selectedTo ? a.selectedTo->y() - a.selected->y() + 1 : 1);
        const double y = a.selected->getCoordinateY() - a.startY;
        fillInBands(painter, QRectF(0, y, a.tileW, height), selectionFill);
        strokeLine(painter, selectionPen(), QPointF(0, y), QPointF(a.tileW, y));
        strokeLine(painter, selectionPen(), QPointF(0, y + height), QPointF(a.tileW, y + height));
    }
    if (a.copied && a.copied->x() == -1 && a.copied->y() >= 0) {
        const double height = double(rowH) * (a.copiedTo ? a.copiedTo->y() - a.copied->y() + 1 : 1);
        const double y = a.copied->getCoordinateY() - a.startY;
        strokeLine(painter, clipboardPen(), QPointF(0, y), QPointF(a.tileW, y));
        strokeLine(painter, clipboardPen(), QPointF(0, y + height), QPointF(a.tileW, y + height));
    }
}

void SpreadsheetView::drawRect(QPainter& painter, const QRectF& exposed)
{
    const auto sheet = m_controller ? m_controller->sheet() : nullptr;
    if (!sheet) {
        painter.fillRect(rect(), Qt::white);
        return;
    }
    const QSizeF tileSize = size();
    drawPage(painter, *sheet, m_controller ? m_controller->marks() : GridMarks(), m_pageNumber, tileSize,
        exposed.isNull() ? QRectF(QPointF(0, 0), tileSize) : exposed);
}

void SpreadsheetView::paintEvent(QPaintEvent* event)
{
    // Moving tiles while scrolling exposes only the parts in view.
    QPainter painter(this);
    drawRect(painter, event->rect());
}

Pair SpreadsheetView::cellAt(const QPointF& point) const
{
    const auto sheet = m_controller ? m_controller->sheet() : nullptr;
    if (!sheet)
        return Pair(0, 0);
    return Pair(sheet->columnAtCoordinateX(std::trunc(point.x() + m_pageNumber.startCoordinateX(width()))),
        sheet->rowAtCoordinateY(std::trunc(point.y() + m_pageNumber.startCoordinateY(height()))));
}

void SpreadsheetView::selectPairs(CellRange& selection, const QList<Pair>& cells, bool keepStart)
{
    std::optional<Pair> start = keepStart ? selection.start : std::nullopt;
    std::optional<Pair> end = keepStart ? selection.end : std::nullopt;
    for (Pair cell : cells) {
        if (!start) {
            start = cell;
            end.reset();
            continue;
        }
        // The start keeps the smaller column and row.
        if (cell.x() < start->x()) {
            const int x = cell.x();
            cell.setX(start->x());
            start->setX(x);
        }
        if (cell.y() < start->y()) {
            const int y = cell.y();
            cell.setY(start->y());
            start->setY(y);
        }
        end = cell;
    }
    selection = {start, end};
}

bool SpreadsheetView::selectionMoved(const CellRange& selection, const CellRange& last)
{
    const Pair none(0, 0);
    return selection.start.value_or(none) != last.start.value_or(none)
        || selection.end.value_or(none) != last.end.value_or(none);
}

bool SpreadsheetView::referenceMode() const
{
    return m_controller && m_controller->isEditingFormula();
}

void SpreadsheetView::touchesBegan(const QList<QPointF>& points)
{
    if (!m_controller)
        return;
    // A formula being typed takes the touched cell's reference and stays
    // unstored: storing it first would leave its half in the cell.
    if (referenceMode()) {
        if (!points.isEmpty()) {
            const QString reference = cellAt(points.first()).referenceValue();
            m_controller->setEditFieldText(
                Formula::appendReference(reference, m_controller->editFieldText()));
        }
        return;
    }
    if (points.size() < 2)
        m_controller->cellValueUpdate();
    QList<Pair> cells;
    for (const QPointF& point : points)
        cells.append(cellAt(point));
    selectPairs(m_controller->marks().selection, cells, false);
    m_controller->cellSelected();
}

void SpreadsheetView::touchesMoved(const QList<QPointF>& points)
{
    if (!m_controller)
        return;
    if (points.size() < 2)
        m_controller->cellValueUpdate();
    QList<Pair> cells;
    for (const QPointF& point : points)
        cells.append(cellAt(point));
    selectPairs(m_controller->marks().selection, cells, false);
    if (selectionMoved(m_controller->marks().selection, m_controller->lastSelection()))
        m_controller->cellSelected();
}

void SpreadsheetView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !m_controller)
        return;
    m_pressPoint = event->position();
    m_pressed = true;
    if (event->modifiers() & Qt::ShiftModifier && m_controller->marks().selection.start && !referenceMode()) {
        // Spans from the anchor as a second touch would.
        m_controller->cellValueUpdate();
        selectPairs(m_controller->marks().selection, {cellAt(event->position())}, true);
        m_controller->cellSelected();
        m_pressed = false;
        return;
    }
    // A press that joins a reference to the formula starts no drag.
    m_pressed = !referenceMode();
    touchesBegan({event->position()});
}

void SpreadsheetView::mouseMoveEvent(QMouseEvent* event)
{
    if (!m_pressed || !(event->buttons() & Qt::LeftButton) || !m_controller)
        return;
    // A drag spans the pressed cell and the one under the pointer, as two touches.
    const QList<Pair> cells {cellAt(m_pressPoint), cellAt(event->position())};
    CellRange& selection = m_controller->marks().selection;
    if (cells[0] == cells[1])
        selectPairs(selection, {cells[0]}, false);
    else
        selectPairs(selection, cells, false);
    if (selectionMoved(selection, m_controller->lastSelection()))
        m_controller->cellSelected();
}
