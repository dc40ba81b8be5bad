#pragma once

#include <memory>

#include <QList>
#include <QSizeF>

#include "ui/PrintPageRenderer.h"

class Spreadsheet;

// Prints a sheet: every page of its content, down then
// across, each drawn as the grid draws a tile, without the grid's marks. Pages break between rows and
// between columns, so that each cell is printed whole on one page; only a
// column wider than a page is spread over pages of its own.
class SpreadsheetRenderer : public platform::PrintPageRenderer
{
public:
    // Prints nothing without a sheet.
    explicit SpreadsheetRenderer(std::shared_ptr<Spreadsheet> sheet);

    // The pages across and down that hold every cell with a value.
    QSize pageGrid() const;

    int numberOfPages() override;
    void drawPageAtIndex(int index, QPainter& painter, const QRectF& printableRect) override;

private:
    struct Layout
    {
        // The left edge and width, in sheet points, of each page across.
        QList<std::pair<double, double>> across;
        int rowsPerPage = 1;
        int pagesDown = 1;
    };
    Layout layout(const QSizeF& page) const;

    std::shared_ptr<Spreadsheet> m_sheet;
};
