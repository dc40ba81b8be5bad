#pragma once

#include <QColor>
#include <QRect>
#include <QString>

class QPushButton;
class QWidget;

// A button of the browser's pop-up panels: its icon at the top on the cell
// background, inset by `sideInset` on the left and right and 5 at the top,
// and its title (localized) in bold below it.
QPushButton* makePanelButton(QWidget* panel, const QString& title, const QString& icon, const QRect& frame,
    const QColor& titleColor, int sideInset);
