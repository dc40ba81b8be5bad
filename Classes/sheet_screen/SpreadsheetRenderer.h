#pragma once

#include <QSizeF>

#include "ui/PrintPageRenderer.h"

// Prints the editing context's sheet: every page of its content, down then
// across, each drawn as the grid draws a tile the size of the printable
// rectangle.
class SpreadsheetRenderer : public platform::PrintPageRenderer
{
public:
    // The pages across and down that hold every cell with a value.
    QSize pageGrid() const;

    int numberOfPages() override;
    void drawPageAtIndex(int index, QPainter& painter, const QRectF& printableRect) override;
};
