// Runs the document scanner offscreen on one photo: the photo is both the
// preview frame and the captured still. One detection pass, the correction and
// the screen's Save into FOLDER; prints the overlay's corners (view points),
// the corrected page's size (pixels) and the saved path.
//
//   scan-page [--view=WxH] [--current-folder=DIR] PHOTO FOLDER
//
// An unreadable photo or a failed write prints an error and exits 1; usage
// errors exit with 2.
#include <cstdio>
#include <memory>

#include <QApplication>
#include <QElapsedTimer>
#include <QImageReader>
#include <QRegularExpression>

#include "core/Directory.h"
#include "foundation/DispatchQueue.h"
#include "scanner/ScannerGridView.h"
#include "scanner/ScannerViewController.h"
#include "support/FakeCameraSource.h"
#include "ui/AlertView.h"
#include "ui/Animation.h"
#include "ui/Window.h"

namespace {

int usage()
{
    std::fprintf(stderr, "usage: scan-page [--view=WxH] [--current-folder=DIR] PHOTO FOLDER\n");
    return 2;
}

bool waitFor(const std::function<bool()>& condition)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 60000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    platform::Animation::setEnabled(false);

    QSize viewSize(320, 568);
    QStringList positional;
    for (const QString& argument : app.arguments().mid(1)) {
        if (argument.startsWith(QLatin1String("--view="))) {
            const QRegularExpressionMatch match
                = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)$")).match(argument.mid(7));
            if (!match.hasMatch() || match.captured(1).toInt() <= 0 || match.captured(2).toInt() <= 0)
                return usage();
            viewSize = QSize(match.captured(1).toInt(), match.captured(2).toInt());
        } else if (argument.startsWith(QLatin1String("--current-folder="))) {
            Directory::setCurrentDirectory(argument.mid(17));
        } else if (argument.startsWith(QLatin1String("--"))) {
            return usage();
        } else {
            positional << argument;
        }
    }
    if (positional.size() != 2)
        return usage();

    QImageReader reader(positional.at(0));
    reader.setAutoTransform(true); // upright, as the camera hands photos over
    const QImage photo = reader.read();
    if (photo.isNull()) {
        std::fprintf(stderr, "error: cannot read %s: %s\n", qPrintable(positional.at(0)),
            qPrintable(reader.errorString()));
        return 1;
    }

    platform::Window window;
    window.resize(viewSize);
    auto* root = new platform::ViewController;
    window.setRootViewController(root);
    window.makeKeyAndVisible();
    auto camera = std::make_unique<platform::FakeCameraSource>();
    platform::FakeCameraSource* fake = camera.get();
    fake->stillImage = photo;
    auto* scanner = new ScannerViewController(std::move(camera), &app);
    scanner->setPath(positional.at(1));
    root->presentViewController(scanner, false);
    if (!waitFor([&] { return scanner->view()->size() == viewSize; }))
        return 1;

    fake->feedFrame(photo);
    if (!waitFor([&] { return scanner->detectionPassCount() == 1; }))
        return 1;
    ScannerViewController::scanQueue().waitUntilIdle();
    QCoreApplication::processEvents(); // the corners reach the overlay
    QStringList corners;
    for (const QPointF& point : scanner->scannerGridView()->points())
        corners << QStringLiteral("%1,%2").arg(point.x()).arg(point.y());
    std::printf("corners %s\n", qPrintable(corners.join(QLatin1Char(' '))));

    scanner->takePhotoClicked();
    if (!waitFor([&] { return scanner->state() == ScannerViewController::State::Result; }))
        return 1;
    const QImage page = scanner->resultImage();
    std::printf("page %dx%d\n", page.width(), page.height());

    scanner->saveClicked();
    if (scanner->state() == ScannerViewController::State::Result) {
        std::fprintf(stderr, "error: cannot save into %s\n", qPrintable(positional.at(1)));
        return 1;
    }
    std::printf("saved %s\n", qPrintable(scanner->lastSavedPath()));
    std::fflush(stdout);
    return 0;
}
