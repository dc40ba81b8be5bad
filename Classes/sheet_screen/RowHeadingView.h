#pragma once

#include "sheet_screen/HeadingStrip.h"

// The row numbers of one page row; a click selects whole rows.
class RowHeadingView : public HeadingStrip
{
    Q_OBJECT
public:
    using HeadingStrip::HeadingStrip;

    // The strip's width that shows the numbers of rows up to `lastRow`
    // (counted from 1) whole: the standard width for up to three digits.
    static int widthForRows(int lastRow);

protected:
    Pair pairAt(const QPointF& point) const override;
    void draw(QPainter& painter, const QRect& exposed) override;
};
