#pragma once

#include <QWidget>

#include "spreadsheet/PageNumber.h"

class QPainter;
class SpreadsheetTileController;

// What the column and row heading strips share: their page, their
// controller, their grey look, the look of their lines and labels, and
// selecting whole columns or rows by click and drag.
class HeadingStrip : public QWidget
{
    Q_OBJECT
public:
    // A frame at (0, 0) is moved to its page's place; any other stays.
    HeadingStrip(const QRect& frame, const PageNumber& page, QWidget* parent = nullptr);

    PageNumber pageNumber() const { return m_pageNumber; }
    // A press on the page shown before drags nothing on the new one.
    void setPageNumber(const PageNumber& page)
    {
        m_pageNumber = page;
        m_pressed = false;
    }
    SpreadsheetTileController* controller() const { return m_controller; }
    void setController(SpreadsheetTileController* controller) { m_controller = controller; }

    // Touches at strip points select the whole columns or rows under them
    // (the controller's selection; nothing without a controller).
    void touchesBegan(const QList<QPointF>& points);
    void touchesMoved(const QList<QPointF>& points);

    // The strips' background, separator line and label.
    static QColor stripColor();
    static void strokeSeparator(QPainter& painter, const QPointF& from, const QPointF& to);
    static void drawLabel(QPainter& painter, const QRectF& rect, const QString& text);
    static QFont labelFont();

protected:
    // The column or the row at a strip point, as a whole-column or whole-row pair.
    virtual Pair pairAt(const QPointF& point) const = 0;
    void paintEvent(QPaintEvent* event) override;
    // Draws the strip's lines and labels; those outside `exposed` may be left out.
    virtual void draw(QPainter& painter, const QRect& exposed) = 0;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void select(const QList<QPointF>& points, bool moved);
    // Shift+click: the selection spans from its anchor to the column or row
    // under `point`.
    void extendSelection(const QPointF& point);

    PageNumber m_pageNumber;
    SpreadsheetTileController* m_controller = nullptr;
    QPointF m_pressPoint;
    bool m_pressed = false;
};
