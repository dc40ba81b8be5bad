// The painting canvas in software and the painting screen over a browser.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QTabletEvent>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <memory>

#include <gtest/gtest.h>

#include "FakeBrowser.h"
#include "core/PhotoDocument.h"
#include "core_ui/ColorPaletteView.h"
#include "core_ui/FilePropertyViewController.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/BarButtonItem.h"
#include "viewers/PaintDocument.h"
#include "viewers/PaintViewController.h"
#include "viewers/PaintingView.h"

namespace {

// Only the red, green and blue channels are compared; alpha is ignored, so a fully transparent
// pixel with zero colour also counts as black.
bool isBlack(const QColor& color)
{
    return color.red() == 0 && color.green() == 0 && color.blue() == 0;
}

// Packs each point as two consecutive 32-bit floats, x then y, in the machine's byte order, the
// block layout the replay test hands to PaintingView::playback; two points give 16 bytes, and an
// empty list gives an empty block.
QByteArray pointBlock(const QList<QPointF>& points)
{
    QByteArray block;
    for (const QPointF& point : points) {
        const float xy[2] = {float(point.x()), float(point.y())};
        block.append(reinterpret_cast<const char*>(xy), sizeof xy);
    }
    return block;
}

// Owns a PaintingView resized to 320 x 480 unless another size is given; it is not shown, so tests
// that need input call show() themselves.
struct Canvas
{
    Canvas(int width = 320, int height = 480) { view.resize(width, height); }
    // A colour at view coordinates (origin top left).
    QColor at(int x, int y) const { return view.getImage().pixelColor(x, y); }
    PaintingView view;
};

// renderLineFromPoint returns how many brush points it laid, one per pixel of length and at least
// one, so a zero-length or 0.3-pixel segment still draws a point. The vertex buffer is shared by
// every PaintingView in the process, so its capacities are checked only when no earlier test has
// drawn.
TEST(PaintingViewTest, SegmentsDrawOnePointPerPixelOfLengthAndGrowTheSharedBuffer)
{
    Canvas canvas;
    EXPECT_EQ(canvas.view.pointSize(), 16); // the 64-pixel brush ÷ 4
    const bool firstStroke = PaintingView::vertexBufferCapacity() == 0;
    EXPECT_EQ(canvas.view.renderLineFromPoint({10, 10}, {10, 10}), 1);
    if (firstStroke)
        EXPECT_EQ(PaintingView::vertexBufferCapacity(), 64);
    EXPECT_EQ(canvas.view.renderLineFromPoint({10, 10}, {10.3, 10}), 1);
    // A 100-pixel vertical segment needs 100 points, more than 64, so the buffer doubles to 128.
    EXPECT_EQ(canvas.view.renderLineFromPoint({10, 10}, {10, 110}), 100);
    if (firstStroke)
        EXPECT_EQ(PaintingView::vertexBufferCapacity(), 128);
    // From (0, 0) to (120, 160) is a 3-4-5 triangle scaled by 40, so the length is 200, and the
    // buffer doubles again to 256.
    EXPECT_EQ(canvas.view.renderLineFromPoint({0, 0}, {120, 160}), 200);
    if (firstStroke)
        EXPECT_EQ(PaintingView::vertexBufferCapacity(), 256);
    EXPECT_EQ(canvas.view.renderLineFromPoint({0, 0}, {3, 4}), 5);
}

// The click paints through the view's input; the strokes after it call renderLineFromPoint
// directly, whose y grows upwards, so canvas y 300 in the 480-pixel view is view row 480 - 300 =
// 180.
TEST(PaintingViewTest, ATapLeavesADotAndStrokesBlendLikeTheGlCanvas)
{
    Canvas canvas;
    canvas.view.show();
    QTest::mouseClick(&canvas.view, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_FALSE(isBlack(canvas.at(100, 100)));
    // Thirty pixels right of the click the canvas is still black, so the dot is narrower than
    // that.
    EXPECT_TRUE(isBlack(canvas.at(130, 100)));

    // White across, then red down through it (canvas y is upwards).
    canvas.view.renderLineFromPoint({20, 300}, {300, 300}); // view row 180
    // Components run from 0 to 1 here: (1, 0, 0) gives full red, 255.
    canvas.view.setBrushColor(1, 0, 0);
    // Canvas y 460 down to 20 covers view rows 20 to 460, crossing the white stroke at view row
    // 180.
    canvas.view.renderLineFromPoint({160, 460}, {160, 20}); // view column 160
    const QColor white = canvas.at(60, 180);
    EXPECT_EQ(white, QColor(255, 255, 255)) << qPrintable(white.name());
    const QColor red = canvas.at(160, 60);
    EXPECT_EQ(red.red(), 255);
    EXPECT_EQ(red.green(), 0);
    // Where red crosses white the red stays full and the white fades under it.
    const QColor crossing = canvas.at(160, 180);
    EXPECT_EQ(crossing.red(), 255);
    EXPECT_LT(crossing.green(), 60);
    // Equal green and blue show the white under the red faded evenly in both channels.
    EXPECT_EQ(crossing.green(), crossing.blue());
    // The rim of a lone stroke is partly covered: src alpha 1/3 per sprite.
    const QColor rim = canvas.at(160 + 7, 60);
    EXPECT_GT(rim.red(), 0);
    EXPECT_LT(rim.red(), 255);
    // The top-left corner lies outside both strokes.
    EXPECT_TRUE(isBlack(canvas.at(10, 10)));
}

TEST(PaintingViewTest, APenAndATouchPaintAsTheLeftButtonDoes)
{
    // A touch comes through the window system and reaches the canvas as a
    // left-button drag; a pen is taken as it comes.
    Canvas canvas;
    canvas.view.show();
    // Touch events are delivered through the platform window, so the view must be exposed and have
    // a window handle before any is sent.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&canvas.view));
    QWindow* window = canvas.view.windowHandle();
    ASSERT_TRUE(window);

    // The test owns the device it makes; it unregisters itself when deleted.
    const std::unique_ptr<QPointingDevice> touchscreen(QTest::createTouchDevice());
    QTest::touchEvent(window, touchscreen.get()).press(0, QPoint(40, 40));
    QTest::touchEvent(window, touchscreen.get()).move(0, QPoint(200, 40));
    QTest::touchEvent(window, touchscreen.get()).release(0, QPoint(200, 40));
    // Flushes any events still queued from the touch sequence before the canvas pixels are read.
    QCoreApplication::processEvents();
    EXPECT_FALSE(isBlack(canvas.at(120, 40)));

    // Static, so the device outlives the tablet events that point at it.
    static const QPointingDevice pen(QStringLiteral("test pen"), 4242, QInputDevice::DeviceType::Stylus,
        QPointingDevice::PointerType::Pen,
        QInputDevice::Capability::Position | QInputDevice::Capability::Pressure, 1, 3);
    // Builds a tablet event at view position `at` with pressure 0.8, sends it straight to the
    // view, and fails the test if the view does not accept it.
    const auto penEvent = [&](QEvent::Type type, QPointF at, Qt::MouseButton button) {
        // Press and move report the left button held and release reports none, as a mouse drag
        // would.
        const Qt::MouseButtons buttons = type == QEvent::TabletRelease ? Qt::NoButton : Qt::LeftButton;
        QTabletEvent event(
            type, &pen, at, canvas.view.mapToGlobal(at), 0.8, 0, 0, 0, 0, 0, Qt::NoModifier, button, buttons);
        QCoreApplication::sendEvent(&canvas.view, &event);
        EXPECT_TRUE(event.isAccepted());
    };
    penEvent(QEvent::TabletPress, QPointF(40, 200), Qt::LeftButton);
    penEvent(QEvent::TabletMove, QPointF(200, 200), Qt::NoButton);
    penEvent(QEvent::TabletRelease, QPointF(200, 200), Qt::LeftButton);
    EXPECT_FALSE(isBlack(canvas.at(120, 200)));
    // Row 120, between the touch stroke at row 40 and the pen stroke at row 200, stays black.
    EXPECT_TRUE(isBlack(canvas.at(120, 120)));
}

TEST(PaintingViewTest, TheImageIsUprightAndAResizeKeepsThePicture)
{
    Canvas canvas(200, 300);
    // Canvas y 290 in a 300-tall view is view row 10, so the stroke must appear near the top of
    // the image getImage returns.
    canvas.view.renderLineFromPoint({20, 290}, {180, 290}); // near the top
    QImage image = canvas.view.getImage();
    EXPECT_EQ(image.size(), QSize(200, 300));
    EXPECT_FALSE(isBlack(image.pixelColor(100, 10)));
    EXPECT_TRUE(isBlack(image.pixelColor(100, 290)));

    // Wider but shorter: the backing keeps the larger value of each dimension, 400 wide from the
    // new size and 300 tall from the old.
    canvas.view.resize(400, 150);
    image = canvas.view.getImage();
    // The canvas only grew: the rows below the view are still in the picture.
    EXPECT_EQ(image.size(), QSize(400, 300));
    EXPECT_FALSE(isBlack(image.pixelColor(100, 10)));
    // Column 300 lies in the newly added width, which starts black.
    EXPECT_TRUE(isBlack(image.pixelColor(300, 10)));
    EXPECT_EQ(canvas.view.backingSize(), QSize(400, 300));
    canvas.view.resize(200, 300);
    EXPECT_FALSE(isBlack(canvas.at(100, 10)));
}

TEST(PaintingViewTest, ReplaySkipsBlocksWithoutASegment)
{
    Canvas canvas;
    // The empty block and the single point give no segment; only the three-point block draws, as
    // two segments.
    canvas.view.playback(
        {QByteArray(), pointBlock({{50, 400}}), pointBlock({{50, 300}, {150, 300}, {150, 200}})});
    // View (50, 80) is canvas (50, 400), where the lone point is.
    EXPECT_TRUE(isBlack(canvas.at(50, 80)));
    // Replay draws over time, so the test polls until view (150, 250), on the second segment from
    // canvas y 300 to 200, turns non-black.
    ASSERT_TRUE(testsupport::waitFor([&] { return !isBlack(canvas.at(150, 250)); }));
    // View (100, 180) is canvas (100, 300), on the first segment.
    EXPECT_FALSE(isBlack(canvas.at(100, 180)));
    EXPECT_TRUE(isBlack(canvas.at(50, 80))); // the lone point drew nothing
}

TEST(PaintStrokesToolTest, SavesTheStrokesAsAPngPainting)
{
    const QString out = testsupport::tempFolder() + QStringLiteral("/tool.jpg");
    QProcess tool;
    // Runs the PAINT_STROKES program on a 100 x 80 canvas with a white stroke, a colour change, a
    // tap and a resize to 120 x 80; the output is named .jpg yet is decoded as PNG below.
    tool.start(QStringLiteral(PAINT_STROKES),
        {QStringLiteral("--size=100x80"), out, QStringLiteral("stroke=10,10;90,10"),
            QStringLiteral("color=2"), QStringLiteral("tap=50,60"), QStringLiteral("resize=120x80")});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();
    // The tool reports the output path and the size after the resize.
    EXPECT_EQ(QString::fromUtf8(tool.readAllStandardOutput()).trimmed(),
        QStringLiteral("saved %1 120x80").arg(out));
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QImage saved = QImage::fromData(file.readAll(), "PNG");
    ASSERT_EQ(saved.size(), QSize(120, 80));
    // The stroke given at y 10 appears at image row 10, so the tool's coordinates run top-down.
    EXPECT_EQ(saved.pixelColor(50, 10), QColor(255, 255, 255));
    // After color=2 the tap at (50, 60) leaves a dot with red and no green.
    EXPECT_EQ(saved.pixelColor(50, 60).green(), 0);
    EXPECT_GT(saved.pixelColor(50, 60).red(), 0);
    // Column 110 lies in the 20 columns the resize added.
    EXPECT_TRUE(isBlack(saved.pixelColor(110, 40)));

    // An empty stroke value makes the tool exit with code 2.
    tool.start(QStringLiteral(PAINT_STROKES), {out, QStringLiteral("stroke=")});
    ASSERT_TRUE(tool.waitForFinished(30000));
    EXPECT_EQ(tool.exitCode(), 2);
}

// Opens paintings on top of the browser fixture; m_screen is a QPointer, so it reads null once the
// controller has been deleted.
class PaintScreenTest : public BrowserTest
{
protected:
    PaintViewController* open(const QString& name)
    {
        const QString path = QDir(m_folder).filePath(name);
        auto document = std::make_shared<PaintDocument>(QUrl::fromLocalFile(path));
        document->setImage(QImage());
        // The file is first written for creating with a null image and only then opened, so the
        // screen starts on a file that already exists on disk.
        EXPECT_TRUE(document->save(
            QUrl::fromLocalFile(path), platform::PlatformDocument::SaveOperation::ForCreating));
        EXPECT_TRUE(document->open());
        // Marked new after opening; the tests rely on this for Discard deleting the file and for
        // Save As moving the painting to the new name.
        document->setIsNewDocument(true);
        m_screen = new PaintViewController(document);
        m_navigation->pushViewController(m_screen, false);
        settle();
        return m_screen;
    }

    // Triggers the back button, whose action sheet is titled with the document's name, and picks
    // button `index`: 0 is Save, 1 Save As and 2 Discard in the tests below.
    void chooseFromBackMenu(int index)
    {
        m_screen->backButton()->trigger();
        const QList<platform::ActionSheet*> sheets = platform::ActionSheet::visibleSheets();
        ASSERT_FALSE(sheets.isEmpty());
        EXPECT_EQ(sheets.last()->title(), m_screen->document()->localizedName());
        sheets.last()->dismissWithClickedButtonIndex(index, false);
        settle();
    }

    QPointer<PaintViewController> m_screen;
};

// The name ends in .jpg, yet the file written is a PNG of the canvas at the canvas's size.
TEST_F(PaintScreenTest, SaveWritesTheCanvasAsPngWhateverTheName)
{
    const QString path = QDir(m_folder).filePath(QStringLiteral("New Painting.jpg"));
    PaintViewController* screen = open(QStringLiteral("New Painting.jpg"));
    PaintingView* canvas = screen->drawingView();
    ASSERT_TRUE(canvas);
    // Taken before saving, since the saved image must match it.
    const QSize size = canvas->size();
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseMove(canvas, QPoint(200, 40));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(200, 40));
    EXPECT_TRUE(screen->document()->hasUnsavedChanges());

    // The screenshot: the white stroke over black, the palette along the bottom.
    const QImage shot = screen->view()->grab().toImage();
    EXPECT_EQ(shot.pixelColor(120, 40), QColor(255, 255, 255));
    EXPECT_TRUE(isBlack(shot.pixelColor(120, 120)));
    // The palette's centre is coloured, so the palette is drawn over the canvas in the grab.
    EXPECT_FALSE(isBlack(shot.pixelColor(screen->palette()->geometry().center())));

    chooseFromBackMenu(0); // Save
    // Save from the back menu closes the painting screen and returns to the browser.
    EXPECT_EQ(top(), m_browser);
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The file starts with the PNG signature whatever its extension.
    EXPECT_TRUE(bytes.startsWith("\x89PNG"));
    // No format is passed, so Qt detects it from the content.
    const QImage saved = QImage::fromData(bytes);
    EXPECT_EQ(saved.size(), size);
    EXPECT_EQ(saved.pixelColor(120, 40), QColor(255, 255, 255));
    EXPECT_TRUE(isBlack(saved.pixelColor(120, 120)));
}

// Ctrl+S writes the canvas and the painting stays open for more strokes;
// a painting another program replaced meanwhile is not written over unasked.
TEST_F(PaintScreenTest, CtrlSSavesAndStaysAndAsksBeforeWritingOverAnotherProgramsChange)
{
    const QString path = QDir(m_folder).filePath(QStringLiteral("art.png"));
    PaintViewController* screen = open(QStringLiteral("art.png"));
    PaintingView* canvas = screen->drawingView();
    // Drags horizontally from x 40 to 200 at view row y.
    const auto stroke = [&](int y) {
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(40, y));
        QTest::mouseMove(canvas, QPoint(200, y));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(200, y));
    };
    stroke(40);
    // Focus on the canvas so the Ctrl+S key press reaches it.
    canvas->setFocus();
    QTest::keyClick(canvas, Qt::Key_S, Qt::ControlModifier);
    settle();
    // Unlike Save from the back menu, Ctrl+S keeps the painting screen on top and raises no alert.
    EXPECT_EQ(top(), screen);
    EXPECT_TRUE(platform::AlertView::visibleAlerts().isEmpty());
    EXPECT_FALSE(screen->document()->hasUnsavedChanges());
    const QImage saved(path);
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.pixelColor(120, 40), QColor(255, 255, 255));

    // Another program writes its own picture there; the next stroke's save
    // asks, and Cancel leaves that picture.
    const testsupport::ProgramRun run = testsupport::runProgram(QStringLiteral("python3"),
        {QStringLiteral("-c"),
            QStringLiteral("import os, sys\nopen(sys.argv[1] + '.new', 'wb').write(b'theirs')\n"
                           "os.replace(sys.argv[1] + '.new', sys.argv[1])"),
            path});
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // A new stroke leaves unsaved changes again, so Ctrl+S tries to write.
    stroke(120);
    canvas->setFocus();
    QTest::keyClick(canvas, Qt::Key_S, Qt::ControlModifier);
    settle();
    const QList<platform::AlertView*> alerts = platform::AlertView::visibleAlerts();
    ASSERT_EQ(alerts.size(), 1);
    EXPECT_EQ(alerts.first()->title(), QStringLiteral("“art.png” was changed by another program."));
    // Cancel leaves both the other program's file and the screen's unsaved changes.
    alerts.first()->dismissWithClickedButtonIndex(alerts.first()->cancelButtonIndex());
    settle();
    EXPECT_EQ(top(), screen);
    EXPECT_EQ(testfiles::readFile(path), QByteArray("theirs"));
    EXPECT_TRUE(screen->document()->hasUnsavedChanges());
}

TEST_F(PaintScreenTest, AWindowShrunkBeforeSavingKeepsTheStrokesOutsideIt)
{
    // Painted in a 1024 x 768 window, saved (or saved as) at 600 x 450: the
    // far stroke is in the file, at the size the canvas was painted at.
    for (const int item : {0, 1}) {
        SCOPED_TRACE(item == 0 ? "Save" : "Save As");
        // The window is widened before the painting opens, so the canvas is laid out over 900
        // pixels wide.
        m_window->resize(1024, 768);
        settle();
        const QString name = QStringLiteral("Wide %1.png").arg(item);
        PaintViewController* screen = open(name);
        PaintingView* canvas = screen->drawingView();
        ASSERT_TRUE(canvas);
        const QSize painted = canvas->size();
        ASSERT_GT(painted.width(), 900);
        // A vertical stroke 60 pixels in from the canvas's right edge, from row 40 to 100 rows
        // above the bottom.
        const int far = painted.width() - 60;
        QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(far, 40));
        QTest::mouseMove(canvas, QPoint(far, painted.height() - 100));
        QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(far, painted.height() - 100));

        m_window->resize(600, 450);
        settle();
        // After the shrink the stroke's column is outside the view, so only the canvas's backing
        // still holds it.
        ASSERT_LT(canvas->width(), far);
        chooseFromBackMenu(item);
        QString path = QDir(m_folder).filePath(name);
        if (item == 1) {
            ASSERT_TRUE(saveAsWithTheSaveRow(screen, QStringLiteral("Wide copy.png")));
            path = QDir(m_folder).filePath(QStringLiteral("Wide copy.png"));
        }
        const QImage saved(path);
        // The file keeps the painted size, not the size of the shrunk window.
        ASSERT_EQ(saved.size(), painted);
        EXPECT_EQ(saved.pixelColor(far, painted.height() / 2), QColor(255, 255, 255));
        EXPECT_TRUE(isBlack(saved.pixelColor(far - 100, painted.height() / 2)));
    }
}

TEST_F(PaintScreenTest, SaveWithoutAStrokeWritesABlackPicture)
{
    const QString path = QDir(m_folder).filePath(QStringLiteral("New Painting.png"));
    open(QStringLiteral("New Painting.png"));
    chooseFromBackMenu(0);
    const QImage saved(path);
    ASSERT_FALSE(saved.isNull());
    // With no stroke the file is still written, and it reads back black.
    EXPECT_TRUE(isBlack(saved.pixelColor(5, 5)));
}

TEST_F(PaintScreenTest, RedOverWhiteAndDiscardRemovesTheNewFile)
{
    const QString path = QDir(m_folder).filePath(QStringLiteral("New Painting 2.png"));
    PaintViewController* screen = open(QStringLiteral("New Painting 2.png"));
    PaintingView* canvas = screen->drawingView();
    // A white horizontal stroke at row 60, then a red vertical one crossing it at (100, 60).
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(20, 60));
    QTest::mouseMove(canvas, QPoint(200, 60));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(200, 60));
    // The palette's segment 2 in row 0 is passed as if it had been picked.
    screen->colorChanged(*ColorPaletteView::colorForSegment(0, 2)); // red
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(100, 20));
    QTest::mouseMove(canvas, QPoint(100, 200));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(100, 200));
    const QImage image = canvas->getImage();
    EXPECT_EQ(image.pixelColor(50, 60), QColor(255, 255, 255));
    EXPECT_EQ(image.pixelColor(100, 150).red(), 255);
    EXPECT_EQ(image.pixelColor(100, 150).green(), 0);
    // At the crossing red stays full while the white under it fades.
    EXPECT_EQ(image.pixelColor(100, 60).red(), 255);
    EXPECT_LT(image.pixelColor(100, 60).green(), 60);

    chooseFromBackMenu(2); // Discard
    EXPECT_EQ(top(), m_browser);
    // Discard on a new painting deletes the file that was created when it was opened.
    EXPECT_FALSE(QFile::exists(path));
}

TEST_F(PaintScreenTest, SaveAsWritesTheCanvasUnderTheNewName)
{
    const QString oldPath = QDir(m_folder).filePath(QStringLiteral("New Painting.png"));
    PaintViewController* screen = open(QStringLiteral("New Painting.png"));
    QTest::mousePress(screen->drawingView(), Qt::LeftButton, {}, QPoint(40, 40));
    QTest::mouseMove(screen->drawingView(), QPoint(200, 40));
    QTest::mouseRelease(screen->drawingView(), Qt::LeftButton, {}, QPoint(200, 40));

    chooseFromBackMenu(1); // Save As
    // Names the copy through the save row; the screen's title then follows the new name.
    ASSERT_TRUE(saveAsWithTheSaveRow(screen, QStringLiteral("Sunset.png")));
    EXPECT_EQ(screen->title(), QStringLiteral("Sunset.png"));
    EXPECT_TRUE(screen->paintDocument());
    const QImage saved(QDir(m_folder).filePath(QStringLiteral("Sunset.png")));
    ASSERT_FALSE(saved.isNull());
    EXPECT_EQ(saved.pixelColor(120, 40), QColor(255, 255, 255));
    EXPECT_TRUE(isBlack(saved.pixelColor(120, 120)));
    EXPECT_FALSE(QFile::exists(oldPath)); // a new painting takes the new name

    // Saving again writes the picture as it is now under the new name.
    QTest::mousePress(screen->drawingView(), Qt::LeftButton, {}, QPoint(40, 120));
    QTest::mouseMove(screen->drawingView(), QPoint(200, 120));
    QTest::mouseRelease(screen->drawingView(), Qt::LeftButton, {}, QPoint(200, 120));
    // Save now writes Sunset.png, including the second stroke at row 120.
    chooseFromBackMenu(0);
    EXPECT_EQ(top(), m_browser);
    EXPECT_EQ(QImage(QDir(m_folder).filePath(QStringLiteral("Sunset.png"))).pixelColor(120, 120),
        QColor(255, 255, 255));
}

TEST_F(PaintScreenTest, SaveAsSwitchesToAPaintDocument)
{
    PaintViewController* screen = open(QStringLiteral("art.png"));
    const QString newPath = QDir(m_folder).filePath(QStringLiteral("art.jpg"));
    bool opened = false;
    // Calls the URL change directly with a .jpg name; the completion only records that it ran,
    // whatever its success, and waitFor polls for it.
    screen->documentUrlChangedTo(QUrl::fromLocalFile(newPath), [&](bool success) { opened = true; });
    ASSERT_TRUE(testsupport::waitFor([&] { return opened; }));
    EXPECT_TRUE(screen->paintDocument());
    EXPECT_EQ(screen->title(), QStringLiteral("art.jpg"));
    // The canvas is bound to the screen's new paint document.
    EXPECT_EQ(screen->drawingView()->document(), screen->paintDocument());
}

} // namespace
