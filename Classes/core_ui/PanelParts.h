#pragma once

#include <QColor>
#include <QRect>
#include <QString>

class QLabel;
class QPushButton;
class QWidget;

// The parts the browser's pop-up panels (create, move, send) share.

// The panel's background: the image stretched over the whole panel, growing
// with it.
QLabel* makePanelBackground(QWidget* panel, const QString& image);
// The heading at the top left, in bold.
QLabel* makePanelHeading(QWidget* panel, const QString& text, const QColor& color);

// A button of the browser's pop-up panels: its icon at the top on the cell
// background, inset by `sideInset` on the left and right and 5 at the top,
// and its title (localized) in bold below it.
QPushButton* makePanelButton(QWidget* panel, const QString& title, const QString& icon, const QRect& frame,
    const QColor& titleColor, int sideInset);
