// The photo viewer over a browser: neighbours, the slideshow, zooming and
// the picker that fills a new photo.
#include <functional>
#include <memory>
#include <mutex>

#include <QApplication>
#include <QColorSpace>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLineEdit>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include "FakeBrowser.h"
#include "core/Context.h"
#include "core/PhotoDocument.h"
#include "core_ui/FilePropertyViewController.h"
#include "foundation/DispatchQueue.h"
#include "support/FakeIdleTimer.h"
#include "support/FakeImagePickerController.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "support/TestImages.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/Animation.h"
#include "ui/BarButtonItem.h"
#include "ui/ImageView.h"
#include "ui/Toolbar.h"
#include "viewers/PhotoEditorViewController.h"
#include "viewers/PhotoScrollView.h"

namespace {

using Source = platform::ImagePickerController::SourceType;

// Grows a rectangle by 10 % in each dimension while keeping its bottom-right corner in place: (0,
// 0, 100, 50) becomes (-10, -5, 110, 55), which still ends at (100, 50).
QRectF enlarged(const QRectF& frame)
{
    return {frame.x() - 0.1 * frame.width(), frame.y() - 0.1 * frame.height(), 1.1 * frame.width(),
        1.1 * frame.height()};
}

// Each test installs the fixture's picker factory and idle timer as the shared ones, so screens
// built here use them, and removes them afterwards.
class PhotoScreenTest : public BrowserTest
{
protected:
    void SetUp() override
    {
        BrowserTest::SetUp();
        platform::ImagePickerController::setFactory(&m_pickers);
        platform::IdleTimer::setShared(&m_idleTimer);
    }
    void TearDown() override
    {
        // The base teardown runs first, while the shared picker factory and idle timer are still
        // installed; animation is switched off again because the slideshow test turns it on.
        BrowserTest::TearDown();
        platform::ImagePickerController::setFactory(nullptr);
        platform::IdleTimer::setShared(nullptr);
        platform::Animation::setEnabled(false);
    }

    // Writes a solid-colour picture into the test folder, PNG for a .png name and JPEG at quality
    // 100 otherwise. JPEG stays lossy even there, which is why later checks find blue at 254
    // rather than 255.
    QString picture(const QString& name, const QColor& color, const QSize& size = QSize(60, 40))
    {
        QImage image(size, QImage::Format_RGB32);
        image.fill(color);
        const QString path = QDir(m_folder).filePath(name);
        EXPECT_TRUE(image.save(path, name.endsWith(QLatin1String(".png")) ? "PNG" : "JPEG", 100));
        return path;
    }

    // Opens `name` from the browser and returns the photo screen on top, or null with a failed
    // expectation when another screen is on top.
    PhotoEditorViewController* tap(const QString& name)
    {
        m_browser->tap(name);
        settle();
        auto* screen = qobject_cast<PhotoEditorViewController*>(top());
        EXPECT_NE(screen, nullptr);
        return screen;
    }

    // A new photo as the browser's create panel makes it: an empty file.
    PhotoEditorViewController* newPhoto(int pickerType)
    {
        const QString path = QDir(m_folder).filePath(QStringLiteral("New Photo.jpg"));
        auto document = std::make_shared<PhotoDocument>(QUrl::fromLocalFile(path));
        // The empty file exists on disk before the screen opens, so the tests can see the picker's
        // Cancel remove it.
        EXPECT_TRUE(document->save(
            QUrl::fromLocalFile(path), platform::PlatformDocument::SaveOperation::ForCreating));
        document->setIsNewDocument(true);
        auto* screen = new PhotoEditorViewController(document);
        // Set before the push, so the picker the screen opens follows this type.
        screen->setPickerType(pickerType);
        m_navigation->pushViewController(screen, false);
        settle();
        return screen;
    }

    // The centre pixel of the shown image, or an invalid colour while nothing is shown.
    static QColor shownColor(PhotoEditorViewController* screen)
    {
        const QImage image = screen->imageView()->image();
        return image.isNull() ? QColor() : image.pixelColor(image.width() / 2, image.height() / 2);
    }

    // a, b, c and f small and grey, d camera-sized and green; e.jpg upright
    // `eSize`, red above blue, stored a quarter turn to the left.
    void storeStepsTo(const QSize& eSize)
    {
        for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "f.jpg"})
            picture(QString::fromLatin1(name), Qt::gray);
        picture(QStringLiteral("d.jpg"), Qt::green, QSize(6000, 4000));
        QImage upright(eSize, QImage::Format_RGB32);
        upright.fill(Qt::red);
        // Fills the lower half blue, leaving red above.
        QPainter(&upright).fillRect(0, eSize.height() / 2, eSize.width(), eSize.height() / 2, Qt::blue);
        QFile file(QDir(m_folder).filePath(QStringLiteral("e.jpg")));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Turned a quarter turn counterclockwise before encoding and tagged with EXIF orientation
        // 6, which tells a reader to turn it a quarter turn clockwise; a reader that honours the
        // tag gets the upright picture back.
        file.write(testimages::withExifOrientation(
            testimages::encode(upright.transformed(QTransform().rotate(-90)), "jpeg"), 6));
        file.close();
    }

    // Steps from b to c, then quickly past d (being read) to e, a camera-sized
    // picture whose reading starts then.
    PhotoEditorViewController* stepQuicklyToALargePicture()
    {
        // e is 4000 x 6000 here, large enough that the screen first shows it reduced.
        storeStepsTo(QSize(4000, 6000));
        PhotoEditorViewController* screen = tap(QStringLiteral("b.jpg"));
        if (!screen)
            return nullptr;
        QTest::keyClick(screen->scrollView(), Qt::Key_Right); // c; d, ahead, is read
        QTest::keyClick(screen->scrollView(), Qt::Key_Right); // d, being read
        QTest::keyClick(screen->scrollView(), Qt::Key_Right); // e
        EXPECT_EQ(screen->title(), QStringLiteral("e.jpg"));
        return screen;
    }

    // File > Save As under `name`, through the menu and the properties
    // screen; true once back on `screen`.
    bool saveAs(PhotoEditorViewController* screen, const QString& name)
    {
        screen->backButton()->trigger();
        const QList<platform::ActionSheet*> sheets = platform::ActionSheet::visibleSheets();
        if (sheets.isEmpty())
            return false;
        // The back menu's sheet is titled with the screen's title followed by Menu.
        EXPECT_EQ(sheets.last()->title(), screen->title() + QStringLiteral(" Menu"));
        sheets.last()->dismissWithClickedButtonIndex(1, false); // Save As
        settle();
        // Any other screen on top means Save As did not open the properties screen, and the helper
        // gives up.
        auto* property = qobject_cast<FilePropertyViewController*>(top());
        if (!property)
            return false;
        property->nameField()->setText(name);
        property->save();
        // Saving finishes asynchronously, so events are settled on each poll until the photo
        // screen is back on top.
        return testsupport::waitFor([&] {
            settle();
            return top() == screen;
        });
    }

    // True for a 2:3 portrait image, such as 40 x 60 or 4000 x 6000, whose middle pixel a tenth of
    // the way down is near red and nine tenths of the way down near blue, within a tolerance of
    // 40.
    static bool isUprightRedAboveBlue(const QImage& image)
    {
        const int x = image.width() / 2;
        return image.width() * 3 == image.height() * 2
            && testimages::colorsNear(image.pixelColor(x, image.height() / 10), Qt::red, 40)
            && testimages::colorsNear(image.pixelColor(x, image.height() * 9 / 10), Qt::blue, 40);
    }

    // Its cameraAvailable field decides, case by case, whether a camera is offered to the screen.
    platform::FakeImagePickerFactory m_pickers;
    // Installed as the shared idle timer; the slideshow test reads whether the screen disabled it.
    platform::FakeIdleTimer m_idleTimer;
};

TEST_F(PhotoScreenTest, NeighboursComeFromTheFolderAndEnableTheButtons)
{
    picture(QStringLiteral("a.jpg"), Qt::red);
    picture(QStringLiteral("b.png"), Qt::green);
    picture(QStringLiteral("c.jpg"), Qt::blue);
    picture(QStringLiteral("d.jpeg"), Qt::yellow); // not a picture of the list
    // A .txt file with JPEG content is also left out, so the list is a, b and c.
    QFile::copy(
        QDir(m_folder).filePath(QStringLiteral("a.jpg")), QDir(m_folder).filePath(QStringLiteral("e.txt")));

    PhotoEditorViewController* screen = tap(QStringLiteral("b.png"));
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->title(), QStringLiteral("b.png"));
    EXPECT_TRUE(screen->backwardItem()->isEnabled());
    EXPECT_TRUE(screen->forwardItem()->isEnabled());
    EXPECT_EQ(shownColor(screen), QColor(Qt::green));

    QTest::keyClick(screen->scrollView(), Qt::Key_Right);
    EXPECT_EQ(screen->title(), QStringLiteral("c.jpg"));
    EXPECT_TRUE(screen->backwardItem()->isEnabled());
    // c.jpg is last, so forward is disabled.
    EXPECT_FALSE(screen->forwardItem()->isEnabled());
    // JPEG loss gives 254 rather than 255.
    EXPECT_EQ(shownColor(screen).blue(), 254);

    // The button and the Left key each step back once: c to b, then b to a.
    screen->backwardItem()->trigger();
    QTest::keyClick(screen->scrollView(), Qt::Key_Left);
    settle();
    EXPECT_EQ(screen->title(), QStringLiteral("a.jpg"));
    EXPECT_FALSE(screen->backwardItem()->isEnabled());
    EXPECT_TRUE(screen->forwardItem()->isEnabled());
    EXPECT_GT(shownColor(screen).red(), 250);

    // The screenshot: the picture over the whole area, the bar along the bottom.
    const QImage shot = screen->view()->grab().toImage();
    const QColor middle = shot.pixelColor(shot.width() / 2, shot.height() / 2);
    EXPECT_GT(middle.red(), 250);
    EXPECT_LT(middle.green(), 5);
    // The row two pixels from the bottom lies on the black toolbar.
    EXPECT_EQ(shot.pixelColor(shot.width() / 2, shot.height() - 2), QColor(Qt::black));
    // White icons on the black bar; backward, disabled here, is dim.
    const auto brightPixels = [&shot](int from, int to) {
        int count = 0;
        for (int y = shot.height() - platform::Toolbar::kHeight; y < shot.height(); ++y) {
            for (int x = from; x < to; ++x)
                count += shot.pixelColor(x, y).lightness() > 200 ? 1 : 0;
        }
        return count;
    };
    const int third = shot.width() / 3;
    // The left third, where the disabled backward item sits, has no bright pixel, while the other
    // two thirds each have more than 20.
    EXPECT_EQ(brightPixels(0, third), 0);
    EXPECT_GT(brightPixels(third, 2 * third), 20);
    EXPECT_GT(brightPixels(2 * third, shot.width()), 20);
}

TEST_F(PhotoScreenTest, ANeighbourStillLoadingIsShownWhenItArrives)
{
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg", "d.jpg"})
        picture(QString::fromLatin1(name), name[0] == 'd' ? QColor(Qt::blue) : QColor(Qt::red));
    PhotoEditorViewController* screen = tap(QStringLiteral("b.jpg"));
    ASSERT_TRUE(screen);

    // The document queue is held, so d.jpg is not read when the screen gets to it.
    QSemaphore release;
    // The queued task blocks the queue until the semaphore is released, so every read queued after
    // it waits.
    Context::iCloudQueue().async([&release] { release.acquire(); });
    // Two steps: b to c, then c to d.
    screen->forwardClicked();
    screen->forwardClicked();
    EXPECT_EQ(screen->title(), QStringLiteral("d.jpg"));
    // The title has moved to d while its image is still empty.
    EXPECT_TRUE(screen->imageView()->image().isNull());
    release.release();
    settle();
    EXPECT_EQ(shownColor(screen).blue(), 254);
}

// Ten quick presses of Right while the document queue is busy: the pictures
// stepped past are never read (opening one writes its thumbnail companion);
// the one stopped at and its neighbours are.
TEST_F(PhotoScreenTest, SteppingQuicklyReadsOnlyThePicturesWanted)
{
    QStringList names;
    for (int i = 0; i < 14; ++i) {
        // Zero-padded to two digits, e.g. p07.
        names.append(QStringLiteral("p%1.jpg").arg(i, 2, 10, QLatin1Char('0')));
        picture(names.last(), i == 11 ? QColor(Qt::blue) : QColor(Qt::red));
    }
    PhotoEditorViewController* screen = tap(names.at(1));
    ASSERT_TRUE(screen);
    // Reading a picture writes a hidden .<name>.thumbnail file beside it, used here as the record
    // of which pictures were read.
    const auto thumbnailExists = [this](const QString& name) {
        return QFile::exists(QDir(m_folder).filePath("." + name + ".thumbnail"));
    };
    // Waiting for p02, the neighbour of p01, lets the reads begun by opening reach it before the
    // queue is held.
    ASSERT_TRUE(testsupport::waitFor([&] { return thumbnailExists(names.at(2)); }));

    QSemaphore release;
    Context::iCloudQueue().async([&release] { release.acquire(); });
    // Ten steps from p01 land on p11.
    for (int press = 0; press < 10; ++press)
        QTest::keyClick(screen->scrollView(), Qt::Key_Right);
    EXPECT_EQ(screen->title(), names.at(11));
    release.release();
    ASSERT_TRUE(testsupport::waitFor([&] { return !screen->imageView()->image().isNull(); }));
    EXPECT_EQ(shownColor(screen).blue(), 254);
    // Runs an empty task on the queue and waits for it, so the reads queued ahead of it have run
    // before the thumbnails are checked.
    Context::iCloudQueue().sync([] {});
    settle();
    // p03 to p09 were stepped past and never read; p02 was read before the queue was held.
    for (int i = 3; i < 10; ++i)
        EXPECT_FALSE(thumbnailExists(names.at(i))) << names.at(i).toStdString();
    // p11 and its neighbours p10 and p12 are read.
    for (int i : {10, 11, 12})
        EXPECT_TRUE(thumbnailExists(names.at(i))) << names.at(i).toStdString();
}

// Right pressed on past a large camera picture still being read: its read
// stops, and the picture stopped at, tagged as turned by the camera, is read
// first and shown upright; the one stepped past is read after it, as its
// neighbour, and shown whole on Left.
TEST_F(PhotoScreenTest, SteppingPastAPictureBeingReadShowsTheOneStoppedAtFirst)
{
    // e is only 40 x 60 here, so its read is quick, while d stays 6000 x 4000.
    storeStepsTo(QSize(40, 60));
    const auto thumbnail = [this](const char* name) {
        return QFileInfo(QDir(m_folder).filePath(QStringLiteral(".%1.thumbnail").arg(QLatin1String(name))));
    };

    // d's first decode is held as it begins, so its reading is under way when
    // Right is pressed past it, however quickly the machine would decode it.
    struct Decodes
    {
        std::mutex mutex;
        QStringList begun; // the files, in the order their decodes began
        // held is released when d's first decode begins; that decode then waits on resume.
        QSemaphore held;
        QSemaphore resume;
    };
    const auto decodes = std::make_shared<Decodes>();
    // The hook runs as each decode starts and records the file name under the mutex.
    PhotoDocument::setDecodeStartHookForTesting([decodes](const PhotoDocument& photo) {
        const QString name = photo.fileURL().fileName();
        {
            std::lock_guard lock(decodes->mutex);
            decodes->begun.append(name);
            // Every decode but d's first returns at once; a count above 1 means d has begun
            // before.
            if (name != QLatin1String("d.jpg") || decodes->begun.count(name) > 1)
                return;
        }
        // Signals the test, then blocks this decode until the test releases resume; the lock is
        // already dropped, so other decodes can still record themselves.
        decodes->held.release();
        decodes->resume.acquire();
    });
    // On any exit the hook is cleared and resume is released, so a held decode is never left
    // waiting after the test.
    const auto unhook = qScopeGuard([decodes] {
        PhotoDocument::setDecodeStartHookForTesting({});
        decodes->resume.release();
    });

    PhotoEditorViewController* screen = tap(QStringLiteral("b.jpg"));
    ASSERT_TRUE(screen);
    QTest::keyClick(screen->scrollView(), Qt::Key_Right); // c; d, ahead, is read
    // Waits until d's decode is actually blocked, so the next presses step past a read under way.
    ASSERT_TRUE(testsupport::waitFor([&] { return decodes->held.available() > 0; }));
    QTest::keyClick(screen->scrollView(), Qt::Key_Right); // d, being read
    QTest::keyClick(screen->scrollView(), Qt::Key_Right); // e
    // d's decode is let go only after e has been stepped to.
    decodes->resume.release();
    EXPECT_EQ(screen->title(), QStringLiteral("e.jpg"));
    ASSERT_TRUE(testsupport::waitFor([&] { return !screen->imageView()->image().isNull(); }));
    const QImage shown = screen->imageView()->image();
    // e is shown whole at its upright size, 40 x 60, red at the top and blue at the bottom.
    EXPECT_EQ(shown.size(), QSize(40, 60));
    EXPECT_TRUE(testimages::colorsNear(shown.pixelColor(20, 5), Qt::red, 40));
    EXPECT_TRUE(testimages::colorsNear(shown.pixelColor(20, 55), Qt::blue, 40));

    ASSERT_TRUE(testsupport::waitFor([&] { return thumbnail("d.jpg").exists(); }));
    settle();
    // Opening a picture writes its thumbnail companion: the order they were read in.
    EXPECT_LT(thumbnail("e.jpg").lastModified(), thumbnail("d.jpg").lastModified())
        << "the picture stepped past was read first";
    {
        std::lock_guard lock(decodes->mutex);
        // Keeps only the d.jpg and e.jpg entries, in the order their decodes began.
        const QStringList stepped = decodes->begun.filter(QRegularExpression(QStringLiteral("^[de]\\.jpg$")));
        EXPECT_EQ(stepped, QStringList({"d.jpg", "e.jpg", "d.jpg"}))
            << "d's decode under way stops, and d is decoded again after e";
    }
    QTest::keyClick(screen->scrollView(), Qt::Key_Left);
    EXPECT_EQ(screen->title(), QStringLiteral("d.jpg"));
    // Back on d, the full 6000 x 4000 green picture is shown.
    EXPECT_EQ(screen->imageView()->image().size(), QSize(6000, 4000));
    EXPECT_TRUE(testimages::colorsNear(shownColor(screen), Qt::green, 8));
}

TEST_F(PhotoScreenTest, AWidePictureFillsTheHeightAndZoomsFromWholeToTwenty)
{
    picture(QStringLiteral("wide.png"), Qt::white, QSize(400, 100));
    PhotoEditorViewController* screen = tap(QStringLiteral("wide.png"));
    ASSERT_TRUE(screen);
    // It fills the area above the toolbar, and overflows it sideways only.
    PhotoScrollView* area = screen->scrollView();
    // The scroll area stops at the toolbar.
    EXPECT_EQ(area->geometry().height(), screen->view()->height() - platform::Toolbar::kHeight);
    const int height = area->height();
    // The scale that fits the 100-pixel height: with an area 500 high it is 5, giving a frame of
    // 2000 x 500.
    const double scale = height / 100.0;
    EXPECT_EQ(area->zoomingViewFrame(), QRectF(0, 0, 400 * scale, height));
    EXPECT_EQ(screen->imageView()->geometry(), QRect(0, 0, qRound(400 * scale), height));
    // Only sideways scrolling is possible: the furthest offset is the frame width less the area
    // width, with none vertically.
    EXPECT_EQ(area->maximumContentOffset(), QPointF(400 * scale - area->width(), 0));

    // A drag moves it.
    QTest::mousePress(area->viewport(), Qt::LeftButton, {}, QPoint(300, 300));
    QTest::mouseMove(area->viewport(), QPoint(200, 280));
    QTest::mouseRelease(area->viewport(), Qt::LeftButton, {}, QPoint(200, 280));
    EXPECT_EQ(area->contentOffset(), QPointF(100, 0));
    EXPECT_EQ(screen->imageView()->x(), -100);
    area->setContentOffset(QPointF());

    // Zoom is capped at 20.
    area->setZoomScale(50);
    EXPECT_EQ(area->zoomScale(), 20.0);
    EXPECT_NEAR(screen->imageView()->width(), 400 * scale * 20, 1);
    // Zoomed out no further than the whole picture in view, in its middle.
    area->setZoomScale(0.01);
    // The smallest zoom fits the whole width: the area width over the frame width at zoom 1, which
    // is 400 times scale.
    EXPECT_DOUBLE_EQ(area->zoomScale(), area->width() / 400.0 / scale);
    EXPECT_NEAR(screen->imageView()->width(), area->width(), 1);
    // At that zoom the picture is centred vertically in the viewport.
    EXPECT_NEAR(screen->imageView()->geometry().center().y(), area->viewport()->height() / 2, 1);
    area->setZoomScale(1.0);

    // Ctrl and the wheel, a touchpad pinch, and the keys.
    const QPointF at(100, 100);
    // One wheel notch, 120 units, with Ctrl held zooms in from 1 to 1.25.
    QWheelEvent wheel(at, area->viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
        Qt::ControlModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(area->viewport(), &wheel);
    EXPECT_DOUBLE_EQ(area->zoomScale(), 1.25);
    // A pinch with value 1.0 takes the zoom from 1.25 to 2.5.
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, at,
        area->viewport()->mapTo(area->window(), at), area->viewport()->mapToGlobal(at), 1.0, QPointF(), 0);
    QCoreApplication::sendEvent(area->viewport(), &pinch);
    EXPECT_DOUBLE_EQ(area->zoomScale(), 2.5);
    // Minus divides by 1.25, from 2.5 to 2.0, and plus multiplies by it, back to 2.5.
    QTest::keyClick(area, Qt::Key_Minus);
    EXPECT_DOUBLE_EQ(area->zoomScale(), 2.0);
    QTest::keyClick(area, Qt::Key_Plus);
    EXPECT_DOUBLE_EQ(area->zoomScale(), 2.5);
}

TEST_F(PhotoScreenTest, TheSlideshowStepsZoomsAndStopsAtTheLastPicture)
{
    picture(QStringLiteral("a.jpg"), Qt::red);
    picture(QStringLiteral("b.png"), Qt::green);
    picture(QStringLiteral("c.jpg"), Qt::blue);
    PhotoEditorViewController* screen = tap(QStringLiteral("a.jpg"));
    ASSERT_TRUE(screen);
    // Animation is on so that the slideshow's transition is built; TearDown turns it off again.
    platform::Animation::setEnabled(true);

    screen->playItem()->trigger();
    EXPECT_TRUE(screen->inSlideshow());
    EXPECT_TRUE(screen->slideshowTimer()->isActive());
    EXPECT_EQ(screen->slideshowTimer()->interval(), 5000);
    // While it plays, the idle timer is disabled, the bars are hidden and the window is full
    // screen.
    EXPECT_TRUE(m_idleTimer.isIdleTimerDisabled());
    EXPECT_TRUE(m_navigation->isNavigationBarHidden());
    EXPECT_TRUE(m_window->windowState() & Qt::WindowFullScreen);
    EXPECT_FALSE(screen->toolBar()->isVisible());
    // With the toolbar hidden, the picture takes the whole view height.
    EXPECT_EQ(screen->scrollView()->height(), screen->view()->height());

    // The step the timer makes: b.png starts 10 % larger and grows another
    // 10 % over 4 s while a.jpg fades out.
    screen->forwardClicked();
    EXPECT_EQ(screen->title(), QStringLiteral("b.png"));
    const QSize view = screen->view()->size();
    // The scale that makes the 60 x 40 picture cover the view: for an 800 x 600 view, max(13.3,
    // 15) is 15, so fitted is 900 x 600.
    const double scale = std::max(view.width() / 60.0, view.height() / 40.0);
    const QRectF fitted(0, 0, 60 * scale, 40 * scale);
    QVariantAnimation* transition = screen->transitionAnimation();
    ASSERT_TRUE(transition);
    EXPECT_EQ(transition->duration(), 4000);
    transition->setCurrentTime(0);
    // At the start of the 4-second transition the frame is already 10 % larger.
    EXPECT_EQ(screen->scrollView()->zoomingViewFrame(), enlarged(fitted));
    EXPECT_EQ(screen->lastImageView()->alpha(), 1.0);
    transition->setCurrentTime(2000);
    // Halfway through, the old picture is at half opacity, so the fade is linear.
    EXPECT_NEAR(screen->lastImageView()->alpha(), 0.5, 1e-9);
    // The fading view still holds the red a.jpg.
    EXPECT_GT(screen->lastImageView()->image().pixelColor(5, 5).red(), 250);
    transition->setCurrentTime(4000);
    const QRectF grown = screen->scrollView()->zoomingViewFrame();
    // At the end the frame has been enlarged twice, to 1.21 times the fitted size.
    EXPECT_NEAR(grown.x(), enlarged(enlarged(fitted)).x(), 1e-6);
    EXPECT_NEAR(grown.width(), enlarged(enlarged(fitted)).width(), 1e-6);
    EXPECT_NEAR(grown.bottom(), fitted.bottom(), 1e-6); // grows up and to the left
    EXPECT_TRUE(screen->slideshowTimer()->isActive());

    // c.jpg is last, so the next step ends the slideshow.
    screen->forwardClicked(); // c.jpg, the last
    settle();
    screen->forwardClicked(); // nothing after it
    EXPECT_EQ(screen->title(), QStringLiteral("c.jpg"));
    EXPECT_FALSE(screen->inSlideshow());
    EXPECT_FALSE(screen->slideshowTimer()->isActive());
    EXPECT_TRUE(screen->isShowingSlideshow()); // the bars wait for a click
    EXPECT_TRUE(m_navigation->isNavigationBarHidden());

    // A click on the picture brings the bars back, leaves full screen and re-enables the idle
    // timer.
    QTest::mouseClick(screen->scrollView()->viewport(), Qt::LeftButton, {}, QPoint(50, 50));
    EXPECT_FALSE(screen->isShowingSlideshow());
    EXPECT_FALSE(m_navigation->isNavigationBarHidden());
    EXPECT_FALSE(m_window->windowState() & Qt::WindowFullScreen);
    EXPECT_TRUE(screen->toolBar()->isVisible());
    EXPECT_FALSE(m_idleTimer.isIdleTimerDisabled());

    // A key stops a running slideshow and drops the step it had pending.
    screen->backwardClicked();
    screen->playClicked();
    // Right stops the slideshow without stepping, so the title stays on b.png.
    QTest::keyClick(screen->scrollView(), Qt::Key_Right);
    EXPECT_FALSE(screen->inSlideshow());
    EXPECT_FALSE(screen->slideshowTimer()->isActive());
    EXPECT_EQ(screen->title(), QStringLiteral("b.png"));
    EXPECT_FALSE(m_window->windowState() & Qt::WindowFullScreen);
}

TEST_F(PhotoScreenTest, APictureSteppedToIsShownReducedBeforeItsWholeReadingEnds)
{
    PhotoEditorViewController* screen = stepQuicklyToALargePicture();
    ASSERT_TRUE(screen);
    // Holds the document so its whole image can be watched while the view shows something smaller.
    const std::shared_ptr<PhotoDocument> photo = screen->photoDocument();
    ASSERT_TRUE(testsupport::waitFor([&] { return !screen->imageView()->image().isNull(); }));
    const QImage first = screen->imageView()->image();
    // The document's own image is still null while the view already shows a reduced picture.
    EXPECT_TRUE(photo->image().isNull()) << "shown only once read whole";
    EXPECT_LT(first.width(), 4000);
    // The reduced picture is already turned upright.
    EXPECT_TRUE(isUprightRedAboveBlue(first));

    // Once the document has the whole picture, the view swaps it in at full size.
    ASSERT_TRUE(testsupport::waitFor([&] { return !photo->image().isNull(); }));
    settle();
    const QImage whole = screen->imageView()->image();
    EXPECT_EQ(whole.size(), QSize(4000, 6000));
    EXPECT_TRUE(isUprightRedAboveBlue(whole));
    // Both images share a colour space, so the swap does not shift colours.
    EXPECT_EQ(whole.colorSpace(), first.colorSpace());
}

TEST_F(PhotoScreenTest, SavingAsRightAfterAStepWritesTheWholePicture)
{
    PhotoEditorViewController* screen = stepQuicklyToALargePicture();
    ASSERT_TRUE(screen);
    // Save As starts as soon as the reduced picture is shown, while the whole read may still be
    // running.
    ASSERT_TRUE(testsupport::waitFor([&] { return !screen->imageView()->image().isNull(); }));
    // Written anew from the document's picture in another format.
    ASSERT_TRUE(saveAs(screen, QStringLiteral("copy.png")));
    const QImage written(QDir(m_folder).filePath(QStringLiteral("copy.png")));
    // The copy holds the full 4000 x 6000 picture, not the reduced one that was shown.
    EXPECT_EQ(written.size(), QSize(4000, 6000));
    EXPECT_TRUE(isUprightRedAboveBlue(written));
}

TEST_F(PhotoScreenTest, SaveAsCopiesThePictureAndShowsTheCopyAmongItsNeighbours)
{
    picture(QStringLiteral("a.jpg"), Qt::red);
    picture(QStringLiteral("c.jpg"), Qt::blue);
    PhotoEditorViewController* screen = tap(QStringLiteral("a.jpg"));
    ASSERT_TRUE(screen);
    // a.jpg is first, so backward is disabled.
    EXPECT_FALSE(screen->backwardItem()->isEnabled());

    // b.jpg falls between a and c, so after the rename both step buttons are enabled.
    ASSERT_TRUE(saveAs(screen, QStringLiteral("b.jpg")));
    EXPECT_EQ(screen->title(), QStringLiteral("b.jpg"));
    EXPECT_EQ(QImage(QDir(m_folder).filePath(QStringLiteral("b.jpg"))).size(), QSize(60, 40));
    // The original is left in place.
    EXPECT_EQ(QImage(QDir(m_folder).filePath(QStringLiteral("a.jpg"))).size(), QSize(60, 40));
    EXPECT_TRUE(screen->backwardItem()->isEnabled());
    EXPECT_TRUE(screen->forwardItem()->isEnabled());
    EXPECT_GT(shownColor(screen).red(), 250);
}

TEST_F(PhotoScreenTest, ANewPhotoOpensThePickerAndCancelLeavesNoFile)
{
    const QString path = QDir(m_folder).filePath(QStringLiteral("New Photo.jpg"));
    // Each case gives the picker type, whether the factory offers a camera, and the source the
    // picker must use.
    struct Case
    {
        int pickerType;
        bool camera;
        Source source;
    };
    // Only type 1 with a camera opens the camera; the other three cases open the photo library.
    for (const Case& c : {Case {1, true, Source::Camera}, Case {1, false, Source::PhotoLibrary},
             Case {0, true, Source::PhotoLibrary}, Case {0, false, Source::PhotoLibrary}}) {
        SCOPED_TRACE(testing::Message() << "picker type " << c.pickerType << ", camera " << c.camera);
        m_pickers.cameraAvailable = c.camera;
        PhotoEditorViewController* screen = newPhoto(c.pickerType);
        platform::FakeImagePickerController* picker = m_pickers.lastPicker();
        ASSERT_TRUE(picker);
        EXPECT_EQ(picker->sourceType(), c.source);
        EXPECT_TRUE(picker->isPresented());
        // The picker is presented over the main window while the photo screen stays on top.
        EXPECT_EQ(picker->shownOver, m_window.get());
        EXPECT_EQ(top(), screen);
        ASSERT_TRUE(QFile::exists(path));

        // Cancel closes the photo screen and removes both the file and its thumbnail companion.
        picker->cancelPicking();
        settle();
        EXPECT_EQ(top(), m_browser);
        EXPECT_FALSE(QFile::exists(path));
        EXPECT_FALSE(QFile::exists(Document::thumbnailCompanionPath(path)));
    }
}

TEST_F(PhotoScreenTest, APickedPictureIsShownAndSaved)
{
    const QString path = QDir(m_folder).filePath(QStringLiteral("New Photo.jpg"));
    PhotoEditorViewController* screen = newPhoto(1);
    platform::FakeImagePickerController* picker = m_pickers.lastPicker();
    ASSERT_TRUE(picker);
    QImage taken(90, 30, QImage::Format_RGB32);
    taken.fill(Qt::blue);
    // Picking closes the picker and shows the picture as an unsaved change.
    picker->pick(taken);
    EXPECT_FALSE(picker->isPresented());
    // Exact 255 blue, since the picture comes straight from the picker rather than through JPEG.
    EXPECT_EQ(shownColor(screen).blue(), 255);
    EXPECT_TRUE(screen->document()->hasUnsavedChanges());

    screen->backButton()->trigger();
    const QList<platform::ActionSheet*> sheets = platform::ActionSheet::visibleSheets();
    ASSERT_FALSE(sheets.isEmpty());
    EXPECT_EQ(sheets.last()->title(), QStringLiteral("New Photo.jpg Menu"));
    sheets.last()->dismissWithClickedButtonIndex(0, false); // Save
    settle();
    EXPECT_EQ(top(), m_browser);
    const QImage saved(path);
    EXPECT_EQ(saved.size(), QSize(90, 30));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file begins with the JPEG start-of-image marker, so the picture is written as JPEG, as
    // its name says.
    EXPECT_TRUE(file.read(3) == QByteArray("\xff\xd8\xff", 3));
}

// Ctrl+S writes the picture and the photo stays open; one that another
// program replaced meanwhile is written over only when the user says so.
TEST_F(PhotoScreenTest, CtrlSSavesAndStaysAndAsksBeforeWritingOverAnotherProgramsChange)
{
    const QString path = QDir(m_folder).filePath(QStringLiteral("New Photo.jpg"));
    PhotoEditorViewController* screen = newPhoto(1);
    platform::FakeImagePickerController* picker = m_pickers.lastPicker();
    ASSERT_TRUE(picker);
    QImage taken(90, 30, QImage::Format_RGB32);
    taken.fill(Qt::blue);
    picker->pick(taken);
    // Replaces the file by renaming another over it after the picture is picked and before any
    // save.
    const testsupport::ProgramRun run = testsupport::runProgram(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import os, sys\nopen(sys.argv[1] + '.new', 'wb').write(b'theirs')\n"
                           "os.replace(sys.argv[1] + '.new', sys.argv[1])"),
            path});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();

    // Cancel first, then Overwrite; Cancel leaves the other program's file, so the second Ctrl+S
    // asks again.
    for (const char* answer : {"Cancel", "Overwrite"}) {
        SCOPED_TRACE(answer);
        // The key goes to the photo's window, as the user's next click brings it.
        QApplication::setActiveWindow(screen->view()->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(screen->view()->window()));
        screen->view()->setFocus();
        QTest::keyClick(screen->view(), Qt::Key_S, Qt::ControlModifier);
        settle();
        const QList<platform::AlertView*> alerts = platform::AlertView::visibleAlerts();
        ASSERT_EQ(alerts.size(), 1);
        EXPECT_EQ(alerts.first()->title(), QStringLiteral("“New Photo.jpg” was changed by another program."));
        // Until an answer is given, the file still holds the other program's bytes.
        EXPECT_EQ(testfiles::readFile(path), QByteArray("theirs"));
        ASSERT_TRUE(alerts.first()->pressButton(QString::fromLatin1(answer)));
        settle();
        EXPECT_EQ(top(), screen);
    }
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
    EXPECT_FALSE(screen->document()->hasUnsavedChanges());
    // After Overwrite the picked 90 x 30 picture is on disk.
    EXPECT_EQ(QImage(path).size(), QSize(90, 30));
}

// A grey PNG as a scanner writes it, by Python's zlib, row by row: too large
// for Qt's default allocation limit (128 MB) to decode whole.
void writeScannedPng(const QString& path, int side)
{
    // Builds the PNG by hand: the signature, an IHDR for a square 8-bit greyscale picture without
    // interlace, one IDAT and an IEND, each chunk framed by its length and a CRC over its type and
    // data. Each row is a zero filter byte followed by side equal samples, compressed at level 1
    // one row at a time.
    const char* script = R"(
import struct, sys, zlib
path, side = sys.argv[1], int(sys.argv[2])
def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data))
packer = zlib.compressobj(1)
row = b'\x00' + b'\xc0' * side
body = b''.join(packer.compress(row) for _ in range(side)) + packer.flush()
with open(path, 'wb') as out:
    out.write(b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', side, side, 8, 0, 0, 0, 0))
              + chunk(b'IDAT', body) + chunk(b'IEND', b''))
)";
    const testsupport::ProgramRun written = testsupport::runProgram(QStringLiteral("python3"),
        {QStringLiteral("-c"), QLatin1String(script), path, QString::number(side)});
    // On failure the assertion returns from this helper and marks the test failed.
    ASSERT_EQ(written.exitCode, 0) << written.errors.toStdString();
}

TEST_F(PhotoScreenTest, LargePhotosOpenAndAnUnreadableFileIsNeverWritten)
{
    // A 36-megapixel camera JPEG and a 144-megapixel grey scan: each opens,
    // shown reduced, and Save leaves the file's own pixels. Each file is alone
    // in the folder, so that no neighbour is decoded with it.
    struct Case
    {
        const char* name;
        std::function<void(const QString&)> write;
        bool readable;
    };
    // camera.jpg is 7360 x 4912, about 36 megapixels; the scan is 12000 x 12000, or 144,000,000
    // one-byte samples, more than 128 MB (134,217,728 bytes); broken.jpg is 14 bytes, a JPEG
    // header cut short.
    const std::vector<Case> cases = {
        {"camera.jpg",
            [this](const QString&) {
                picture(QStringLiteral("camera.jpg"), QColor(200, 30, 30), QSize(7360, 4912));
            },
            true},
        {"scan.png", [](const QString& path) { writeScannedPng(path, 12000); }, true},
        {"broken.jpg",
            [](const QString& path) {
                QFile file(path);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(QByteArray("\xff\xd8\xff\xe0 cut short", 14));
            },
            false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(m_folder).filePath(QLatin1String(c.name));
        // Each file is written just before it is tapped and removed at the end of the iteration,
        // so it is alone in the folder.
        c.write(path);
        const QByteArray original = testfiles::readFile(path);
        ASSERT_FALSE(original.isEmpty());
        PhotoEditorViewController* screen = tap(QLatin1String(c.name));
        ASSERT_TRUE(screen);
        EXPECT_EQ(m_pickers.lastPicker(), nullptr) << "the file was taken for a new photo";
        const QImage shown = screen->imageView()->image();
        EXPECT_EQ(shown.isNull(), !c.readable);
        if (c.readable) {
            // A readable file is shown reduced to at most largestShownSide pixels on its longer
            // side, and no alert appears.
            EXPECT_LE(qMax(shown.width(), shown.height()), PhotoDocument::largestShownSide());
            EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
        } else {
            // An unreadable file shows nothing and raises one alert that names the file.
            const QList<platform::AlertView*> alerts = platform::AlertView::visibleAlerts();
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_TRUE(alerts.first()->message().contains(QLatin1String(c.name)))
                << alerts.first()->message().toStdString();
            alerts.first()->dismissWithClickedButtonIndex(0, false);
        }

        screen->backButton()->trigger();
        const QList<platform::ActionSheet*> sheets = platform::ActionSheet::visibleSheets();
        ASSERT_FALSE(sheets.isEmpty());
        // Save is chosen even for the unreadable file.
        sheets.last()->dismissWithClickedButtonIndex(0, false); // Save
        settle();
        EXPECT_EQ(top(), m_browser);
        // The bytes on disk match what was written, so neither a reduced picture nor a failed read
        // replaced the file.
        EXPECT_TRUE(testfiles::readFile(path) == original) << "the file was written";
        // Clears any alerts still showing, so the next case starts with none.
        for (platform::AlertView* alert : platform::AlertView::visibleAlerts())
            alert->dismissWithClickedButtonIndex(0, false);
        settle();
        QFile::remove(path);
    }
}

} // namespace
