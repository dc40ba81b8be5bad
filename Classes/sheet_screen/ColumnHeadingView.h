#pragma once

#include "sheet_screen/HeadingStrip.h"

// The column letters of one page column; a click selects whole columns.
class ColumnHeadingView : public HeadingStrip
{
    Q_OBJECT
public:
    using HeadingStrip::HeadingStrip;

    // The letters of column n (from 0): A to Z, then AA to IU.
    static QString itolabel(int column);

protected:
    Pair pairAt(const QPointF& point) const override;
    void draw(QPainter& painter, const QRect& exposed) override;
};
