// Renders the browser's three pop-up panels offscreen and checks each
// picture at known places: the panel's body, its heading, the button cells
// with their icons, and the move panel's rows.
#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QPushButton>

#include <gtest/gtest.h>

#include "core/Configuration.h"
#include "core_ui/MoveView.h"
#include "core_ui/NewView.h"
#include "core_ui/ShareView.h"
#include "support/TestEnvironment.h"
#include "support/TestImages.h"
#include "ui/Application.h"
#include "ui/TableView.h"

using namespace platform;

namespace {

const QColor kPanelBody("#26262a");
const QColor kCell("#38383e");

// The panel drawn at scale 1, kept beside the test program for a look.
QImage shoot(QWidget& panel, const char* name)
{
    QImage shot = panel.grab().toImage().convertToFormat(QImage::Format_RGB32);
    shot = shot.scaled(panel.size());
    shot.save(QCoreApplication::applicationDirPath() + '/' + name + ".png");
    return shot;
}

// How many pixels of the rectangle are near the colour.
int count(const QImage& shot, const QRect& area, const QColor& color, int tolerance = 14)
{
    int found = 0;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x)
            found += testimages::colorsNear(shot.pixelColor(x, y), color, tolerance) ? 1 : 0;
    }
    return found;
}

std::string at(const QImage& shot, int x, int y)
{
    return shot.pixelColor(x, y).name().toStdString();
}

class PanelScreenshotTest : public ::testing::Test
{
protected:
    void SetUp() override { Application::shared().reset(); }
    void TearDown() override { Application::shared().reset(); }
};

TEST_F(PanelScreenshotTest, CreatePanel)
{
    NewView panel;
    ASSERT_EQ(panel.size(), QSize(300, NewView::kHeight));
    panel.show();
    const QImage shot = shoot(panel, "CreatePanel");
    // The body below the last row, and between the rows.
    EXPECT_TRUE(testimages::colorsNear(shot.pixelColor(150, 305), kPanelBody, 14)) << at(shot, 150, 305);
    EXPECT_TRUE(testimages::colorsNear(shot.pixelColor(150, 119), kPanelBody, 14)) << at(shot, 150, 119);
    // "Create:" in white at the top left.
    EXPECT_GT(count(shot, QRect(15, 15, 60, 20), Qt::white, 40), 15);
    // Each button on its cell, with its icon's colour band: Document's blue,
    // Spreadsheet's green, Folder's light blue over the whole last row.
    const struct
    {
        NewView::Item item;
        QColor band;
    } buttons[] = {
        {NewView::Item::Document, QColor("#3478f6")},
        {NewView::Item::Spreadsheet, QColor("#2e9d4f")},
        {NewView::Item::Audio, QColor("#ff2d55")},
        {NewView::Item::Folder, QColor("#5aa9f5")},
    };
    for (const auto& button : buttons) {
        const QRect frame = panel.button(button.item)->geometry();
        EXPECT_TRUE(testimages::colorsNear(shot.pixelColor(frame.left() + 3, frame.center().y()), kCell, 14))
            << at(shot, frame.left() + 3, frame.center().y());
        EXPECT_GT(count(shot, frame, button.band), 30) << frame.x() << "," << frame.y();
        // The title in white along the bottom.
        EXPECT_GT(
            count(shot, QRect(frame.left(), frame.bottom() - 19, frame.width(), 15), Qt::white, 60), 10);
    }
    const QRect folder = panel.button(NewView::Item::Folder)->geometry();
    EXPECT_EQ(folder, QRect(15, 211, 268, 80));
}

TEST_F(PanelScreenshotTest, SendPanel)
{
    ShareView panel;
    ASSERT_EQ(panel.size(), QSize(300, 155));
    panel.show();
    const QImage shot = shoot(panel, "SendPanel");
    EXPECT_TRUE(testimages::colorsNear(shot.pixelColor(150, 130), kPanelBody, 14)) << at(shot, 150, 130);
    const QColor text = Configuration::current().textColor();
    EXPECT_GT(count(shot, QRect(15, 15, 60, 20), text, 40), 15);
    ASSERT_EQ(panel.buttons().size(), 3);
    const QRect archive = panel.buttons().at(0)->geometry();
    EXPECT_EQ(archive, QRect(15, 35, 84, 80));
    EXPECT_TRUE(testimages::colorsNear(shot.pixelColor(archive.left() + 3, archive.center().y()), kCell, 14));
    EXPECT_GT(count(shot, archive, QColor("#a2845e")), 30); // the zip icon's band
    // The two service glyphs are drawn in white on their cells.
    for (int i : {1, 2})
        EXPECT_GT(count(shot, panel.buttons().at(i)->geometry().adjusted(0, 0, 0, -20), Qt::white, 40), 20);
}

TEST_F(PanelScreenshotTest, MovePanel)
{
    const QString home = testsupport::documentsFolder();
    QDir().mkpath(home + "/Trips");
    QDir().mkpath(home + "/Work");
    MoveView panel;
    ASSERT_EQ(panel.size(), QSize(260, 240));
    panel.setDirectoryPath(home + "/Trips");
    panel.refresh();
    panel.show();
    const QImage shot = shoot(panel, "MovePanel");
    EXPECT_GT(count(shot, QRect(15, 15, 60, 20), Qt::white, 40), 15);
    TableView* table = panel.folderTableView();
    ASSERT_EQ(table->model()->rowCount(), 2); // "My Documents", "/Work"
    // The rows lie on the panel's own body: the table is see-through.
    const QRect second
        = table->visualRect(table->model()->index(1, 0)).translated(table->viewport()->pos() + table->pos());
    const QPoint below(panel.width() / 2, second.bottom() + 12);
    EXPECT_TRUE(testimages::colorsNear(shot.pixelColor(below), kPanelBody, 14))
        << at(shot, below.x(), below.y());
    // Each row's text and folder glyph are white.
    for (int row = 0; row < 2; ++row) {
        const QRect frame = table->visualRect(table->model()->index(row, 0))
                                .translated(table->viewport()->pos() + table->pos());
        EXPECT_GT(count(shot, frame, Qt::white, 60), 40) << row;
    }
}

} // namespace
