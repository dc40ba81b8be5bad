// Renders the folder browser on a small folder offscreen and checks the
// picture at known places: rows in order, their icons and thumbnail, and the
// theme's colours.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include "app/DirectoryViewController.h"
#include "core/Configuration.h"
#include "core_ui/DirectoryTableModel.h"
#include "core_ui/DocumentsNavigationController.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/TestImages.h"
#include "ui/Application.h"
#include "ui/NavigationController.h"
#include "ui/TableView.h"
#include "ui/TableViewCellDelegate.h"
#include "ui/Window.h"

using namespace platform;

namespace {

std::string describe(const QColor& color)
{
    return color.name().toStdString();
}

TEST(DirectoryScreenshotTest, BrowserOnAFixtureFolder)
{
    Application::shared().reset();
    Configuration::current().setTutorialShown(true);
    const QString home = testsupport::documentsFolder();
    QDir().mkpath(home + "/Trips");
    QDir().mkpath(home + "/Work");
    testfiles::writeFile(home + "/Notes.txt", "notes");
    QImage picture(300, 200, QImage::Format_RGB32);
    picture.fill(Qt::darkBlue);
    ASSERT_TRUE(picture.save(home + "/Beach.png"));
    QImage thumbnail(62, 62, QImage::Format_RGB32);
    thumbnail.fill(QColor(0, 200, 0));
    ASSERT_TRUE(thumbnail.save(home + "/.Beach.png.thumbnail", "PNG"));

    Window window;
    window.resize(600, 480);
    auto* browser = new DirectoryViewController;
    browser->setDirectoryPath(home);
    window.setRootViewController(new NavigationController(browser));
    window.makeKeyAndVisible();

    TableView* table = browser->directoryTableView();
    auto* model = browser->tableModel();
    ASSERT_EQ(model->rowCount(), 4);
    // Painting asks for the thumbnail; it arrives a moment later.
    window.grab();
    ASSERT_TRUE(testsupport::waitFor(
        [&] { return model->data(model->index(2), DirectoryTableModel::HasThumbnailRole).toBool(); }));

    const QImage shot = window.grab().toImage();
    // Kept beside the test program for a look.
    const QString output = QCoreApplication::applicationDirPath() + "/DirectoryScreenshot.png";
    EXPECT_TRUE(shot.save(output)) << output.toStdString();
    const qreal scale = shot.devicePixelRatio();
    const auto at = [&](const QPoint& viewportPoint) {
        const QPoint p = table->viewport()->mapTo(&window, viewportPoint) * scale;
        return shot.pixelColor(p);
    };

    const QStringList expectedRows = {"Trips", "Work", "Beach.png", "Notes.txt"};
    for (int row = 0; row < expectedRows.size(); ++row)
        EXPECT_EQ(model->index(row).data().toString(), expectedRows.at(row));

    const auto imageRect = [&](int row) {
        return table->cellDelegate()->layout(table->visualRect(model->index(row)), false, true).image;
    };
    // Folder rows show the folder picture: its front is light blue.
    const QColor folderFront("#5aa9f5");
    for (int row : {0, 1}) {
        const QColor pixel = at(imageRect(row).center() + QPoint(0, imageRect(row).height() / 6));
        EXPECT_TRUE(testimages::colorsNear(pixel, folderFront, 12))
            << "row " << row << ": " << describe(pixel);
    }
    // The picture shows its thumbnail, not its placeholder.
    const QColor thumb = at(imageRect(2).center());
    EXPECT_TRUE(testimages::colorsNear(thumb, QColor(0, 200, 0), 12)) << describe(thumb);
    // The text file shows the page of its icon above the band.
    const QColor page = at(imageRect(3).center() - QPoint(0, imageRect(3).height() / 5));
    EXPECT_TRUE(testimages::colorsNear(page, QColor("#f4f4f6"), 12)) << describe(page);

    // Labels are drawn in white on the list's background colour.
    const QRect label = table->labelRect(model->index(0));
    int white = 0;
    for (int x = label.left(); x < label.left() + 60; ++x) {
        for (int y = label.top(); y <= label.bottom(); ++y)
            white += testimages::colorsNear(at(QPoint(x, y)), Qt::white, 40) ? 1 : 0;
    }
    EXPECT_GT(white, 10);
    const QRect last = table->visualRect(model->index(3));
    const QColor empty = at(QPoint(table->viewport()->width() / 2, last.bottom() + 30));
    EXPECT_TRUE(testimages::colorsNear(empty, Configuration::current().backgroundColor(), 12))
        << describe(empty);

    // The toolbar is in the bar colour.
    QWidget* toolBar = reinterpret_cast<QWidget*>(browser->toolBar());
    const QPoint barPoint = toolBar->mapTo(&window, QPoint(toolBar->width() / 2, 2)) * scale;
    EXPECT_TRUE(
        testimages::colorsNear(shot.pixelColor(barPoint), DocumentsNavigationController::barTintColor(), 12))
        << describe(shot.pixelColor(barPoint));
    Application::shared().reset();
}

} // namespace
