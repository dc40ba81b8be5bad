// The colour palette, file icons and the shared table cells.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>

#include <gtest/gtest.h>

#include "core_ui/ButtonCell.h"
#include "core_ui/CheckboxCell.h"
#include "core_ui/ColorPaletteView.h"
#include "core_ui/EditableCell.h"
#include "core_ui/FileIconManager.h"
#include "core_ui/ProgressCell.h"

namespace {

// Builds a colour from channel fractions in 0..1, so rgb(1, 0.5, 0) is full red, half green and no
// blue; every expected colour in these tests is written this way.
QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(r), float(g), float(b));
}

// Each case pairs a colour mode with a segment and the one colour a click on it must report: mode
// 0 reports foreground colours and any other mode reports backgrounds, so segment 0 is black in
// mode 0 and white in mode 1, and segment 1 is the reverse.
TEST(ColorPaletteView, ReportsTheColourOfTheChosenSegmentForItsMode)
{
    struct Case
    {
        int mode;
        int segment;
        QColor expected;
    };
    const QList<Case> cases = {
        {0, 3, rgb(1, 0.5, 0)}, {1, 3, rgb(0.99, 0.78, 0.54)}, {0, 0, rgb(0, 0, 0)}, {1, 0, rgb(1, 1, 1)},
        {0, 1, rgb(1, 1, 1)}, {1, 1, rgb(0, 0, 0)}, {1, 7, rgb(0.52, 0.58, 0.79)},
        {2, 2, rgb(0.97, 0.59, 0.48)}, // any mode but 0 reports backgrounds
    };
    // One receiver serves as the delegate for every case, while each case builds a fresh palette
    // so no selection carries over from the one before.
    QObject receiver;
    for (const Case& c : cases) {
        ColorPaletteView palette;
        palette.setColorMode(c.mode);
        ASSERT_EQ(palette.numberOfSegments(), 8);
        QList<QColor> reported;
        palette.setDelegate(&receiver);
        // The selector appends every reported colour, so the size check below proves a click
        // reports exactly once.
        palette.setColorChangedSelector([&](const QColor& color) { reported.append(color); });
        palette.clickSegment(c.segment);
        ASSERT_EQ(reported.size(), 1) << c.mode << " " << c.segment;
        EXPECT_EQ(reported.first(), c.expected) << c.mode << " " << c.segment;
        // Every segment keeps its foreground tint in both modes.
        EXPECT_EQ(palette.tintColorForSegment(2), rgb(1, 0, 0));
    }
}

// Reporting needs both a selected segment and a delegate that still exists; each half is checked
// on its own.
TEST(ColorPaletteView, NoSelectionOrNoDelegateReportsNothing)
{
    ColorPaletteView palette;
    int calls = 0;
    auto* receiver = new QObject;
    palette.setDelegate(receiver);
    palette.setColorChangedSelector([&](const QColor&) { ++calls; });
    // Index -1 leaves no segment selected, so emitting valueChanged by hand must not reach the
    // selector.
    palette.setSelectedSegmentIndex(-1);
    emit palette.valueChanged();
    EXPECT_EQ(calls, 0);
    // With the delegate object destroyed, a later click must still not call the selector.
    delete receiver; // the delegate went away
    palette.clickSegment(4);
    EXPECT_EQ(calls, 0);
}

TEST(FileIconManager, OnlyExactlyTxtGetsTheTextIcon)
{
    // The match is exact: case, trailing spaces and an empty extension all fall through to the
    // blank icon.
    EXPECT_EQ(FileIconManager::iconNameForFileExtension("txt"), "txtIcon");
    for (const char* other : {"TXT", "pdf", "", "txt "})
        EXPECT_EQ(FileIconManager::iconNameForFileExtension(other), "blankIcon") << other;
    // Both names must resolve to a loadable icon, the blank one included.
    EXPECT_FALSE(FileIconManager::iconForFileExtension("txt").isNull());
    EXPECT_FALSE(FileIconManager::iconForFileExtension("pdf").isNull());
}

TEST(SharedCells, EditableCellTextTurnsWhileSelected)
{
    EditableCell cell;
    // The unselected text colour is captured first as the baseline that deselecting must restore.
    const QColor grey = cell.textField()->palette().color(QPalette::Text);
    EXPECT_NE(grey, QColor(Qt::white));
    cell.setSelected(true, false);
    EXPECT_EQ(cell.textField()->palette().color(QPalette::Text), QColor(Qt::white));
    cell.setSelected(false, false);
    EXPECT_EQ(cell.textField()->palette().color(QPalette::Text), grey);
    // The field grows with the row.
    cell.resize(500, 44);
    cell.show();
    // Once shown at width 500, the text field stays 16 points narrower than the content view.
    EXPECT_EQ(cell.textField()->width(), cell.contentView()->width() - 16);
}

TEST(SharedCells, ButtonCellDrawsGreyWhileDisabledAndInsetsItsTitleWhileEditing)
{
    ButtonCell cell;
    cell.resize(320, 44);
    cell.setButtonColor(QColor(200, 30, 30));
    // Samples a pixel near the top-left corner of a fresh grab, so each call sees the cell as it
    // draws now.
    auto pixel = [&] { return cell.grab().toImage().pixelColor(2, 2); };
    EXPECT_EQ(pixel(), QColor(200, 30, 30));
    cell.setEnabled(false);
    // Disabling paints the button grey and also turns off user interaction; enabling it again
    // restores the set colour.
    EXPECT_EQ(pixel(), QColor(Qt::gray));
    EXPECT_FALSE(cell.isUserInteractionEnabled());
    cell.setEnabled(true);
    EXPECT_EQ(pixel(), QColor(200, 30, 30));

    cell.setText("Download");
    // While editing, the title is inset 45 points on each side: x 45 and width 320 - 90 = 230.
    cell.setEditing(true, false);
    EXPECT_EQ(cell.textLabel()->geometry(), QRect(45, 0, 320 - 90, 44));
    // With no editing style the inset drops to 10 points once the layout is redone: x 10 and width
    // 300.
    cell.setEditingStyle(platform::TableViewCell::EditingStyle::None);
    cell.setNeedsLayout();
    EXPECT_EQ(cell.textLabel()->geometry(), QRect(10, 0, 300, 44));
}

TEST(SharedCells, ProgressBarRunsAlongTheBottom)
{
    // The rect given to the constructor does not decide the layout: after resizing to 320x60 the
    // bar is 12 high at y 48, with 20 points on each side (width 280).
    ProgressCell cell(QRect(0, 0, 10, 10), "progress");
    cell.resize(320, 60);
    cell.show();
    EXPECT_EQ(cell.progressView()->geometry(), QRect(20, 60 - 12, 320 - 40, 12));
}

TEST(SharedCells, CheckboxFlipsOnEachSelectionOnly)
{
    CheckboxCell cell(QRect(), "check");
    EXPECT_FALSE(cell.isChecked());
    // Each select-then-deselect pair flips the check once: off, then on, then off again.
    cell.setSelected(true, false);
    cell.setSelected(false, false);
    EXPECT_TRUE(cell.isChecked());
    cell.setSelected(true, false);
    cell.setSelected(false, false);
    EXPECT_FALSE(cell.isChecked());
}

} // namespace
