#pragma once

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QWidget>

#include "sheet_screen/GridMarks.h"
#include "spreadsheet/PageNumber.h"

class QPainter;
class Spreadsheet;
class SpreadsheetTileController;

// One page tile of the grid: draws the cells of its page with their
// backgrounds, grid lines, texts and the selection and copy marks, and turns
// clicks into selections or, while a formula is typed, into references.
class SpreadsheetView : public QWidget
{
    Q_OBJECT
public:
    // A frame at (0, 0) is moved to its page's place; any other stays.
    SpreadsheetView(const QRect& frame, const PageNumber& page, QWidget* parent = nullptr);

    PageNumber pageNumber() const { return m_pageNumber; }
    // A press on the page shown before drags nothing on the new one.
    void setPageNumber(const PageNumber& page)
    {
        m_pageNumber = page;
        m_pressed = false;
    }
    SpreadsheetTileController* controller() const { return m_controller; }
    void setController(SpreadsheetTileController* controller) { m_controller = controller; }

    // Draws the page `page` of a grid cut into pages of `tileSize` at the
    // painter's origin, with the marks given: the grid, printing and exports
    // (which mark nothing) all draw through it. Reads cells without making any.
    static void drawPage(QPainter& painter, Spreadsheet& sheet, const GridMarks& marks,
        const PageNumber& page, const QSizeF& tileSize);
    // The same, leaving out the cells and lines outside `exposed` (tile
    // points), where nothing is to be shown; marks are drawn whole.
    static void drawPage(QPainter& painter, Spreadsheet& sheet, const GridMarks& marks,
        const PageNumber& page, const QSizeF& tileSize, const QRectF& exposed);
    // The same for any area of the sheet (sheet points), drawn at the
    // painter's origin.
    static void drawArea(QPainter& painter, Spreadsheet& sheet, const GridMarks& marks, const QRectF& area,
        const QRectF& exposed);
    // This tile's page, as large as the tile, with its controller's marks
    // (only what lies in `exposed` when it is given).
    void drawRect(QPainter& painter, const QRectF& exposed = QRectF());

    // A thin grid line, across or down, and a fill, drawn so that Qt's raster
    // engine does not hand them to its thread pool.
    static void strokeGridLine(QPainter& painter, QPen pen, const QPointF& from, const QPointF& to);
    static void fillInBands(QPainter& painter, const QRectF& rect, const QColor& fill);

    // The fill of background code 0-7 and the colour of text code 0-7;
    // invalid for any other code.
    static QColor backgroundColor(int code);
    static QColor textColor(int code);

    // Touches at tile points, on the controller's selection (none without a
    // controller): in formula reference mode the first touch's reference
    // joins the formula, which stays unstored; otherwise a single touch first
    // stores the edited text, and the first touch sets the selection start
    // and each further one the end, ordered so that the start is the top
    // left corner.
    void touchesBegan(const QList<QPointF>& points);
    // As touchesBegan without reference mode; tells the controller only when
    // the selection differs from the last one it acted on.
    void touchesMoved(const QList<QPointF>& points);
    // Sets the selection from cells as touches do (start cleared unless kept).
    static void selectPairs(CellRange& selection, const QList<Pair>& cells, bool keepStart);
    // Whether the selection differs from the last one acted on (an absent
    // pair counting as (0, 0)).
    static bool selectionMoved(const CellRange& selection, const CellRange& last);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    // The steps drawArea() takes, in order.
    struct DrawnArea;
    static void fillCellBackgrounds(QPainter& painter, Spreadsheet& sheet, const DrawnArea& a);
    static void strokeGridLines(QPainter& painter, const DrawnArea& a);
    static void drawCellsAndMarks(QPainter& painter, Spreadsheet& sheet, const DrawnArea& a);
    static void drawWholeLineMarks(QPainter& painter, Spreadsheet& sheet, const DrawnArea& a);

    Pair cellAt(const QPointF& point) const;
    // Whether a formula is being typed: touches then add references to it.
    bool referenceMode() const;

    PageNumber m_pageNumber;
    SpreadsheetTileController* m_controller = nullptr;
    QPointF m_pressPoint;
    bool m_pressed = false;
};
