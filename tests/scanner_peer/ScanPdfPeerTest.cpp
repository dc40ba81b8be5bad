#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <QRegularExpression>

#include "core_ui/MainScreen.h"
#include "scanner/ScannerViewController.h"
#include "support/FakeCameraSource.h"
#include "support/TestEnvironment.h"
#include "ui/Window.h"

namespace {

QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    EXPECT_TRUE(process.waitForFinished(30000)) << program.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << program.toStdString();
    return QString::fromUtf8(process.readAllStandardOutput());
}

} // namespace

// With nothing detected, the page is the part of the photo that the view
// showed: a 640 x 960 photo on a 320 x 480 view gives a 640 x 960 page. The
// PDF page is those pixels at 300 dpi, 153.6 x 230.4 points rounded to whole
// ones, whatever the view's size, and holds the image at its full resolution.
TEST(ScanPdfPeer, OnePageOfTheScansPixelsAt300DpiWithTheFullImage)
{
    platform::Window window;
    window.resize(320, 480);
    auto* root = new platform::ViewController;
    window.setRootViewController(root);
    window.makeKeyAndVisible();

    auto camera = std::make_unique<platform::FakeCameraSource>();
    QImage photo(640, 960, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    camera->stillImage = photo;
    QObject owner;
    auto* scanner = new ScannerViewController(std::move(camera), &owner);
    const QString folder = testsupport::tempFolder();
    scanner->setPath(folder);
    root->presentViewController(scanner, false);
    ASSERT_TRUE(testsupport::waitFor([&] { return scanner->view()->size() == QSize(320, 480); }));

    scanner->takePhotoClicked();
    ASSERT_TRUE(
        testsupport::waitFor([&] { return scanner->state() == ScannerViewController::State::Result; }));
    EXPECT_EQ(scanner->resultImage().size(), QSize(640, 960));
    scanner->saveClicked();
    const QString pdf = QDir(folder).filePath(QStringLiteral("Scan.pdf"));
    ASSERT_EQ(scanner->lastSavedPath(), pdf);

    const QString info = run(QStringLiteral("pdfinfo"), {pdf});
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Pages:\\s+1\\n")))) << info.toStdString();
    EXPECT_TRUE(info.contains(QRegularExpression(QStringLiteral("Page size:\\s+154 x 230 pts"))))
        << info.toStdString();
    const QStringList images = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf})
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(images.size(), 3)
        << images.join(QLatin1Char('\n')).toStdString(); // two header lines, one image
    const QStringList fields = images.at(2).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    ASSERT_GT(fields.size(), 4);
    EXPECT_EQ(fields.at(3), QStringLiteral("640"));
    EXPECT_EQ(fields.at(4), QStringLiteral("960"));
    // pdfimages -list: page num type width height color comp bpc enc interp object ID x-ppi y-ppi ...
    ASSERT_GT(fields.size(), 13);
    EXPECT_NEAR(fields.at(12).toInt(), 300, 1);
    EXPECT_NEAR(fields.at(13).toInt(), 300, 1);
}
