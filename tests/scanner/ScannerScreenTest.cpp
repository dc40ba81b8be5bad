/*
 * Drives ScannerViewController inside a window whose root is a FakeMainScreen that counts browser
 * refreshes. Each test presents a scanner on a FakeCameraSource, feeds it frames, and follows its
 * state from Live through Processing to Result and back. Along the way it checks the alpha of the
 * buttons, the camera's torch, start and focus calls, and the PDFs written into the target folder.
 * Detection runs on the shared ScannerViewController::scanQueue(), so tests take turns draining
 * that queue and handling main-thread events, and TearDown drains it before the fixture goes. The
 * last test renders a ScannerGridView alone and checks its pixels.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMouseEvent>
#include <QSaveFile>
#include <QTest>
#include <QToolButton>

#include "ScannerTestImages.h"
#include "core/Directory.h"
#include "core_ui/MainScreen.h"
#include "foundation/DispatchQueue.h"
#include "scanner/ScannerGridView.h"
#include "scanner/ScannerViewController.h"
#include "support/FakeCameraSource.h"
#include "support/NullMainScreen.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/AlertView.h"
#include "ui/Alpha.h"
#include "ui/Window.h"

using platform::FakeCameraSource;
using State = ScannerViewController::State;

namespace {

// The main screen as the scanner sees it: it counts the root browser's refreshes.
class FakeMainScreen : public platform::ViewController, public testsupport::NullMainScreen
{
public:
    int refreshes = 0;
    // Called when the scanner closes; tests wait for this count to reach 1.
    void refreshDirectoryViewController() override { ++refreshes; }
};

// A 640 x 1136 picture (the view's proportions at twice its size) with a page
// whose perimeter is near the detector's target (0.6 of the view's).
const scanner::Square kPage {{120, 240}, {110, 900}, {520, 910}, {510, 230}};

QImage pagePicture()
{
    return testimages::pageInPerspective(QSize(640, 1136), kPage, 11);
}

class ScannerScreen : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // 320 x 568 is half of the 640 x 1136 pictures, so the view's points are picture pixels
        // divided by two.
        m_window.resize(320, 568);
        m_main = new FakeMainScreen;
        m_window.setRootViewController(m_main);
        m_window.makeKeyAndVisible();
        m_target = QDir(testsupport::tempFolder()).filePath(QStringLiteral("target"));
        QDir().mkpath(m_target);
    }

    // Lets detection still queued on the shared queue finish before the fixture's window, owner
    // and scanner are destroyed.
    void TearDown() override { ScannerViewController::scanQueue().waitUntilIdle(); }

    // Presents a scanner on a fake camera; the test keeps the screen alive
    // after its dismissal.
    ScannerViewController* open(std::function<void(FakeCameraSource&)> configure = {})
    {
        auto camera = std::make_unique<FakeCameraSource>();
        // Captures give the page picture unless `configure` replaces the still image or the
        // camera's other settings.
        camera->stillImage = pagePicture();
        if (configure)
            configure(*camera);
        camera_ = camera.get();
        auto* scanner = new ScannerViewController(std::move(camera), &m_owner);
        scanner->setPath(m_target);
        scanner->setSideMenuDelegate(m_main);
        m_main->presentViewController(scanner, false);
        // Presented without animation. Waiting for the full 320 x 568 layout lets later checks map
        // picture coordinates to view points by halving.
        EXPECT_TRUE(testsupport::waitFor([&] { return scanner->view()->size() == QSize(320, 568); }));
        return scanner;
    }

    void detect(ScannerViewController* scanner)
    {
        // The count is read before feeding, so a rise above `before` means a pass after this frame
        // ended, not an earlier one.
        const int before = scanner->detectionPassCount();
        camera_->feedFrame(pagePicture());
        ASSERT_TRUE(testsupport::waitFor([&] { return scanner->detectionPassCount() > before; }));
        QCoreApplication::processEvents(); // the redraw with the corners
    }

    void capture(ScannerViewController* scanner)
    {
        // Take photo comes back with the live layout.
        ASSERT_TRUE(testsupport::waitFor([&] { return platform::Alpha::get(scanner->photoButton()) == 1; }));
        // Capturing moves the state to Processing, and the wait ends once the straightened page
        // has come back as Result.
        scanner->takePhotoClicked();
        ASSERT_TRUE(testsupport::waitFor([&] { return scanner->state() == State::Result; }));
    }

    platform::Window m_window;
    FakeMainScreen* m_main = nullptr;
    QObject m_owner;
    FakeCameraSource* camera_ = nullptr;
    QString m_target;
};

} // namespace

TEST_F(ScannerScreen, CapturesCancelsAndSavesIntoItsFolder)
{
    // The current folder is another one, with a "Scan.pdf" of its own.
    const QString elsewhere = testsupport::documentsFolder();
    QFile other(QDir(elsewhere).filePath(QStringLiteral("Scan.pdf")));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("other");
    other.close();
    // The current folder holds its own Scan.pdf; the scanner must still save into the folder given
    // by setPath, and must leave this file untouched.
    Directory::setCurrentDirectory(elsewhere);

    ScannerViewController* scanner = open();
    // The torch is switched on once when the scanner opens.
    EXPECT_EQ(camera_->torchCalls(), QList<bool>({true}));
    EXPECT_TRUE(camera_->isRunning());
    detect(scanner);
    // The overlay holds the page's corners in view points (half the picture).
    const scanner::OverlayPoints points = scanner->scannerGridView()->points();
    // Halving the picture's corners: (120, 240) becomes (60, 120) and (520, 910) becomes (260,
    // 455), each allowed 8 points either way.
    EXPECT_NEAR(points[0].x(), 60, 8);
    EXPECT_NEAR(points[0].y(), 120, 8);
    EXPECT_NEAR(points[2].x(), 260, 8);
    EXPECT_NEAR(points[2].y(), 455, 8);

    // The switch to Processing and the half-alpha box happen at once, before the capture's result
    // arrives.
    scanner->takePhotoClicked();
    EXPECT_EQ(scanner->state(), State::Processing);
    EXPECT_DOUBLE_EQ(platform::Alpha::get(scanner->processingBoxView()), 0.5);
    ASSERT_TRUE(testsupport::waitFor([&] { return scanner->state() == State::Result; }));
    EXPECT_FALSE(camera_->isRunning());
    EXPECT_DOUBLE_EQ(platform::Alpha::get(scanner->processingBoxView()), 0);
    EXPECT_DOUBLE_EQ(platform::Alpha::get(scanner->photoButton()), 0);
    EXPECT_DOUBLE_EQ(platform::Alpha::get(scanner->saveButton()), 1);
    // The page, straightened, at the photo's full resolution and shown at the view's width.
    const QImage page = scanner->resultImage();
    // The straightened size follows the page's edges in the photo: the top edge from (120, 240) to
    // (510, 230) is about 390 long, and the left edge from (120, 240) to (110, 900) about 660.
    EXPECT_NEAR(page.width(), 390, 20);
    EXPECT_NEAR(page.height(), 660, 20);
    EXPECT_GT(qGray(page.pixel(page.width() / 2, page.height() / 2)), 200);
    // The 390-pixel result is shown scaled to the view's 320 width.
    EXPECT_DOUBLE_EQ(scanner->resultShownSize().width(), 320);

    // Cancelling goes back to Live, restarts the camera and switches the torch on again, as the
    // start count of 2 and the second torch call show.
    scanner->cancelClicked();
    EXPECT_EQ(scanner->state(), State::Live);
    EXPECT_DOUBLE_EQ(platform::Alpha::get(scanner->closeButton()), 1);
    EXPECT_DOUBLE_EQ(platform::Alpha::get(scanner->cancelButton()), 0);
    ASSERT_TRUE(testsupport::waitFor([&] { return camera_->startCount() == 2; }));
    EXPECT_EQ(camera_->torchCalls().size(), 2);

    QStringList saved;
    // Each save returns to Live and restarts the camera. The opening start, the restart after
    // cancel and three saves make 5 starts, and the names count up from Scan.pdf to Scan 1.pdf and
    // Scan 2.pdf.
    for (int i = 0; i < 3; ++i) {
        capture(scanner);
        scanner->saveClicked();
        EXPECT_EQ(scanner->state(), State::Live);
        saved << QFileInfo(scanner->lastSavedPath()).fileName();
        if (i == 0)
            EXPECT_EQ(scanner->lastSavedPath(), QDir(m_target).filePath(QStringLiteral("Scan.pdf")));
    }
    EXPECT_EQ(saved, QStringList({"Scan.pdf", "Scan 1.pdf", "Scan 2.pdf"}));
    ASSERT_TRUE(testsupport::waitFor([&] { return camera_->startCount() == 5; }));
    EXPECT_EQ(testfiles::readFile(other.fileName()), "other");
    EXPECT_TRUE(testfiles::readFile(QDir(m_target).filePath(QStringLiteral("Scan.pdf"))).startsWith("%PDF"));
    // No hidden working file stays behind.
    EXPECT_EQ(QDir(m_target).entryList(QDir::Files | QDir::Hidden).size(), 3);
}

TEST_F(ScannerScreen, AFailedSaveKeepsTheResultAndSaysSo)
{
    ScannerViewController* scanner = open();
    // The folder does not exist, so the save fails. The result stays, Save stays enabled, and
    // exactly one alert says why.
    scanner->setPath(QDir(m_target).filePath(QStringLiteral("missing")));
    capture(scanner);
    scanner->saveClicked();
    EXPECT_EQ(scanner->state(), State::Result);
    EXPECT_TRUE(scanner->saveButton()->isEnabled());
    const QList<platform::AlertView*> alerts = platform::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->title(), QStringLiteral("Error"));
    EXPECT_EQ(alerts.first()->message(), QStringLiteral("Error saving document"));
    // Pressing OK takes the alert away so it is not counted by later checks.
    alerts.first()->pressButton(QStringLiteral("OK"));
}

// A saved scan is readable as any other saved document is: 0666 less the
// umask, as QSaveFile gives the documents it writes.
TEST_F(ScannerScreen, ASavedScanGetsTheUsualPermissions)
{
    ScannerViewController* scanner = open();
    // Expected modes worked out: 0666 & ~022 is 0644, and 0666 & ~002 is 0664.
    for (const mode_t mask : {mode_t(022), mode_t(002)}) {
        SCOPED_TRACE(mask);
        // The umask applies to the whole process. It stays set across both writes and is put back
        // right after saving, because the save finishes within saveClicked.
        const mode_t previous = ::umask(mask);
        QSaveFile document(QDir(m_target).filePath(QStringLiteral("document %1.txt").arg(mask)));
        ASSERT_TRUE(document.open(QIODevice::WriteOnly));
        document.write("text");
        ASSERT_TRUE(document.commit());
        capture(scanner);
        scanner->saveClicked();
        ::umask(previous);
        struct stat scan
        {
        };
        struct stat other
        {
        };
        ASSERT_EQ(::stat(QFile::encodeName(scanner->lastSavedPath()).constData(), &scan), 0);
        ASSERT_EQ(::stat(QFile::encodeName(document.fileName()).constData(), &other), 0);
        EXPECT_EQ(scan.st_mode & 07777, 0666 & ~mask);
        EXPECT_EQ(scan.st_mode & 07777, other.st_mode & 07777);
    }
}

TEST_F(ScannerScreen, CloseDuringProcessingRefreshesTheBrowserAndStopsDetection)
{
    // An empty still image means a capture never yields a picture, so Processing does not end by
    // itself.
    ScannerViewController* scanner = open([](FakeCameraSource& camera) { camera.stillImage = QImage(); });
    detect(scanner);
    scanner->takePhotoClicked(); // no picture comes: Processing stays
    QCoreApplication::processEvents();
    EXPECT_EQ(scanner->state(), State::Processing);
    const int passes = scanner->detectionPassCount();

    camera_->feedFrame(pagePicture()); // claimed before Close
    // Closing stops the camera at once. The three frames fed after it must start no pass, and the
    // close must refresh the browser and end the presentation.
    scanner->closeClicked();
    EXPECT_FALSE(camera_->isRunning());
    for (int i = 0; i < 3; ++i)
        camera_->feedFrame(pagePicture());
    ASSERT_TRUE(testsupport::waitFor([&] { return m_main->refreshes == 1; }));
    EXPECT_FALSE(m_main->presentedViewController());
    // The queue is drained, main-thread events are handled, and the queue is drained again, so
    // work passed in either direction has ended before the pass count is compared.
    ScannerViewController::scanQueue().waitUntilIdle();
    QCoreApplication::processEvents();
    ScannerViewController::scanQueue().waitUntilIdle();
    // Even the frame claimed before Close does not complete into a pass once the scanner has
    // closed.
    EXPECT_EQ(scanner->detectionPassCount(), passes);
    EXPECT_EQ(scanner->state(), State::Closed);
}

TEST_F(ScannerScreen, FramesDuringAPassEndAtTheClaim)
{
    ScannerViewController* scanner = open();
    camera_->feedFrame(pagePicture());
    ScannerViewController::scanQueue().waitUntilIdle(); // claimed; the snapshot waits for the main thread
    // These ten frames arrive while the claimed pass is still waiting on the main thread, so none
    // of them starts a pass of its own.
    for (int i = 0; i < 10; ++i)
        camera_->feedFrame(pagePicture());
    ScannerViewController::scanQueue().waitUntilIdle();
    ASSERT_TRUE(testsupport::waitFor([&] { return scanner->detectionPassCount() == 1; }));
    ScannerViewController::scanQueue().waitUntilIdle();
    QCoreApplication::processEvents();
    EXPECT_EQ(scanner->detectionPassCount(), 1);
    // Once that pass has ended, a new frame is detected again, which makes the second pass.
    detect(scanner);
    EXPECT_EQ(scanner->detectionPassCount(), 2);
}

TEST_F(ScannerScreen, WithoutACameraItSaysSoAndStillCloses)
{
    // With no camera the scanner shows a "Camera" alert. After it, Take photo neither leaves Live
    // nor requests a capture, the torch is never touched, and Close still refreshes the browser.
    ScannerViewController* scanner = open([](FakeCameraSource& camera) { camera.available = false; });
    const QList<platform::AlertView*> alerts = platform::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->title(), QStringLiteral("Camera"));
    alerts.first()->pressButton(QStringLiteral("OK"));
    scanner->takePhotoClicked();
    EXPECT_EQ(scanner->state(), State::Live);
    EXPECT_EQ(camera_->captureRequests, 0);
    EXPECT_TRUE(camera_->torchCalls().isEmpty());
    scanner->closeClicked();
    ASSERT_TRUE(testsupport::waitFor([&] { return m_main->refreshes == 1; }));
}

TEST_F(ScannerScreen, TorchAndFocusFollowTheCamera)
{
    // With torch false the camera gets no torch calls, even after the restart that follows cancel.
    ScannerViewController* scanner = open([](FakeCameraSource& camera) { camera.torch = false; });
    capture(scanner);
    scanner->cancelClicked();
    ASSERT_TRUE(testsupport::waitFor([&] { return camera_->startCount() == 2; }));
    EXPECT_TRUE(camera_->torchCalls().isEmpty());

    // A click focuses there once the double-click interval has passed; a
    // double click sets continuous focus at the centre only.
    QWidget* view = scanner->view();
    auto send = [&](QEvent::Type type) {
        // In the 320 x 568 view, (80, 142) normalises to (80/320, 142/568) = (0.25, 0.25), the
        // point the focus call must carry.
        QMouseEvent event(type, QPointF(80, 142), view->mapToGlobal(QPointF(80, 142)), Qt::LeftButton,
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view, &event);
    };
    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    // Nothing is focused right after the release; the single click acts only once a later double
    // click has been ruled out.
    EXPECT_TRUE(camera_->focusCalls().isEmpty());
    ASSERT_TRUE(testsupport::waitFor([&] { return camera_->focusCalls().size() == 1; }));
    EXPECT_EQ(camera_->focusCalls()[0].point, QPointF(0.25, 0.25));
    EXPECT_EQ(camera_->focusCalls()[0].mode, FakeCameraSource::FocusMode::AutoFocus);

    send(QEvent::MouseButtonPress);
    send(QEvent::MouseButtonRelease);
    send(QEvent::MouseButtonDblClick);
    send(QEvent::MouseButtonRelease);
    // Waiting beyond the double-click interval gives any delayed single-click focus time to fire.
    // The count of 2 shows that the double click replaced it with continuous focus at the centre.
    QTest::qWait(QApplication::doubleClickInterval() + 100);
    ASSERT_EQ(camera_->focusCalls().size(), 2);
    EXPECT_EQ(camera_->focusCalls()[1].point, QPointF(0.5, 0.5));
    EXPECT_EQ(camera_->focusCalls()[1].mode, FakeCameraSource::FocusMode::ContinuousAutoFocus);

    // Without a focus point of interest, clicks do nothing.
    camera_->focusPointOfInterest = false;
    // Called directly, without mouse events; with focusPointOfInterest off both calls leave the
    // focus calls at 2.
    scanner->tapToAutoFocus(QPointF(10, 10));
    scanner->tapToContinuouslyAutoFocus();
    EXPECT_EQ(camera_->focusCalls().size(), 2);
}

TEST(ScannerGridView, DimsAroundThePageAndDrawsTheOutlineAndThirds)
{
    ScannerGridView grid(QRect(0, 0, 100, 100));
    // A square page from 20 to 80 on both axes, inside the 100 x 100 grid.
    grid.setPoints({QPointF(20, 20), QPointF(20, 80), QPointF(80, 80), QPointF(80, 20)});
    QImage image(100, 100, QImage::Format_RGB32);
    image.fill(Qt::white);
    grid.render(&image);
    auto grey = [&](int x, int y) { return qGray(image.pixel(x, y)); };
    EXPECT_EQ(image.pixel(50, 50), qRgb(255, 255, 255)); // the page stays clear
    // White under black at 0.2 gives 255 × 0.8 = 204.
    EXPECT_NEAR(grey(5, 5), 204, 2); // black at 0.2 around it
    const QColor outline = image.pixelColor(20, 50);
    EXPECT_GT(outline.blue(), outline.red() + 80); // the blue outline
    // The thirds near x = 40 and y = 60 (weights 0.6666 and 0.3333).
    EXPECT_LT(std::min(grey(39, 30), grey(40, 30)), 250);
    EXPECT_LT(std::min(grey(30, 59), grey(30, 60)), 250);
    // A point inside the page but off both thirds lines and the outline stays pure white.
    EXPECT_EQ(image.pixel(30, 50), qRgb(255, 255, 255));

    // Corners turning the same way as the view's rectangle darken the page too.
    grid.setPoints({QPointF(20, 20), QPointF(80, 20), QPointF(80, 80), QPointF(20, 80)});
    image.fill(Qt::white);
    grid.render(&image);
    // With this corner order the page's centre reads below 240, where the first order left it pure
    // white.
    EXPECT_LT(grey(50, 50), 240);
}
