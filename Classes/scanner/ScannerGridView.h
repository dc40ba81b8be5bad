#pragma once

#include <QWidget>

#include "scanner_imaging/ScannerImaging.h"

// The overlay over the live picture: darkens everything outside the page
// found, outlines the page and divides it into thirds. It starts with the
// view's own outline. Its corners are set on the main thread, all four at
// once, so a drawing never mixes two detection passes.
class ScannerGridView : public QWidget
{
    Q_OBJECT
public:
    explicit ScannerGridView(const QRect& frame, QWidget* parent = nullptr);

    scanner::OverlayPoints points() const { return m_points; }
    // Sets the four corners and asks for a redraw.
    void setPoints(const scanner::OverlayPoints& points);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    scanner::OverlayPoints m_points;
};
