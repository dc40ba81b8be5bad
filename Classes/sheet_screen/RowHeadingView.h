#pragma once

#include "sheet_screen/HeadingStrip.h"

// The row numbers of one page row; a click selects whole rows.
class RowHeadingView : public HeadingStrip
{
    Q_OBJECT
public:
    using HeadingStrip::HeadingStrip;

protected:
    Pair pairAt(const QPointF& point) const override;
    void draw(QPainter& painter, const QRect& exposed) override;
};
