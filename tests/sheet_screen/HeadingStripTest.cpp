/*
 * Touches on column and row heading strips become whole-column or whole-row selections in the
 * controller's marks, a second-page row strip sits one strip lower and maps touches to later rows,
 * and a ScrollView clamps offsets to its content plus insets, reporting each set.
 */
#include <gtest/gtest.h>

#include "GridTestSupport.h"
#include "sheet_screen/ColumnHeadingView.h"
#include "sheet_screen/RowHeadingView.h"
#include "ui/ScrollView.h"

using namespace gridtest;

TEST(HeadingStrip, ClicksSelectWholeColumnsAndRows)
{
    RecordingController controller;
    controller.shown = openSheet("a\n");
    ColumnHeadingView columns(QRect(0, 0, 600, 30), PageNumber(0, 0));
    columns.setController(&controller);
    columns.touchesBegan({QPointF(250, 10)});
    const CellRange& selection = controller.state.selection;
    // A row of -1 marks a whole column; x 250 falls in column index 2, and a single touch leaves
    // no end.
    EXPECT_EQ(selection.start, Pair(2, -1));
    EXPECT_FALSE(selection.end);
    EXPECT_EQ(controller.updates, 1);
    EXPECT_EQ(controller.selections, 1);
    // With two touches the second sets the end, here column 4 at x 450.
    columns.touchesBegan({QPointF(250, 10), QPointF(450, 10)});
    EXPECT_EQ(selection.end, Pair(4, -1));

    RowHeadingView rows(QRect(0, 0, 40, 400), PageNumber(0, 0));
    rows.setController(&controller);
    // Touches at rows 4 and 2 (labels 5 and 3) give start 2 and end 4, the smaller row first.
    rows.touchesMoved({QPointF(10, 135), QPointF(10, 75)}); // numbers 5 then 3
    EXPECT_EQ(selection.start, Pair(-1, 2));
    EXPECT_EQ(selection.end, Pair(-1, 4));
}

TEST(HeadingStrip, RowStripOfTheSecondPageStartsPartlyAbove)
{
    RowHeadingView rows(QRect(0, 0, 40, 400), PageNumber(0, 1));
    // Page 1 of a 400-high strip is placed 400 down.
    EXPECT_EQ(rows.geometry().topLeft(), QPoint(0, 400));
    RecordingController controller;
    controller.shown = openSheet("a\n");
    rows.setController(&controller);
    rows.touchesBegan({QPointF(10, 5)}); // sheet y 405: row 13, labelled 14
    EXPECT_EQ(controller.state.selection.start, Pair(-1, 13));
}

TEST(ScrollView, OffsetStaysWithinTheContentAndReportsScrolls)
{
    platform::ScrollView view;
    view.resize(200, 100);
    view.setScrollEnabled(false);
    view.show();
    view.setContentSize(QSizeF(1000, 18000000));
    int scrolls = 0;
    view.setDidScrollHandler([&] { ++scrolls; });
    view.setContentOffset(QPointF(5000, 17999990));
    // Offsets clamp to content minus view size: 1000 − 200 = 800 across and 18,000,000 − 100 down,
    // even with scrolling disabled.
    EXPECT_EQ(view.contentOffset(), QPointF(800, 18000000 - 100));
    EXPECT_EQ(scrolls, 1);
    view.setContentOffset(QPointF(-20, -20));
    EXPECT_EQ(view.contentOffset(), QPointF(0, 0));
    view.setContentInset(QMarginsF(0, 10, 0, 0));
    view.setContentOffset(QPointF(0, -20));
    // A top inset of 10 lets the offset go to −10 but no further; each of the three sets reported
    // one scroll.
    EXPECT_EQ(view.contentOffset(), QPointF(0, -10));
    EXPECT_EQ(scrolls, 3);
}
