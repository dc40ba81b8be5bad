/*
 * Exercises the player's on-screen widgets one at a time with synthetic QTest mouse events. It
 * covers the status label's sizing, centring and timed hiding, and the two swipe recognizers
 * reporting drags to one shared delegate as fractions of the view. It also covers the scrub
 * slider, whose value while held moves by the pointer's travel times a speed that depends on
 * vertical distance. The last test is the bug reporter's alert, which opens a URL through a
 * recording opener installed as the shared one.
 */
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/UrlOpener.h"
#include "ui/View.h"
#include "ui/Window.h"
#include "viewers/VLCBugreporter.h"
#include "viewers/VLCHorizontalSwipeGestureRecognizer.h"
#include "viewers/VLCScrubSlider.h"
#include "viewers/VLCStatusLabel.h"
#include "viewers/VLCVerticalSwipeGestureRecognizer.h"

namespace {

TEST(StatusLabelTest, CentresTheMessageAndHidesAfterTheFirstTimer)
{
    // The parent's width of 320 is what the centring check below divides.
    QWidget parent;
    parent.resize(320, 200);
    auto* label = new VLCStatusLabel(&parent);
    parent.show();
    label->showStatusMessage(QStringLiteral("First"));
    QLabel fitted;
    fitted.setFont(label->font());
    fitted.setText(QStringLiteral("First"));
    fitted.adjustSize();
    // The label is expected to be 15 pixels wider than a plain QLabel fitted to the same text and
    // font, and to sit at half the leftover width: a 100 pixel label would have x = (320 - 100) /
    // 2 = 110.
    EXPECT_EQ(label->width(), fitted.width() + 15);
    EXPECT_NEAR(label->x(), (320 - label->width()) * 0.5, 0.5);
    EXPECT_TRUE(label->isVisible());

    label->showStatusMessage(QStringLiteral("Second"));
    EXPECT_EQ(label->text(), QStringLiteral("Second"));
    // The second message leaves the first one's timer running: with the
    // second's timer stopped, the first one alone still hides the label.
    const QList<QTimer*> timers = label->findChildren<QTimer*>(Qt::FindDirectChildrenOnly);
    // Two messages leave exactly two direct child timers on the label, one per message, both still
    // running.
    ASSERT_EQ(timers.size(), 2);
    EXPECT_TRUE(timers.at(0)->isActive());
    EXPECT_TRUE(timers.at(1)->isActive());
    // The spy is attached before the second timer is stopped, so the first timer's timeout is
    // counted even if it fires right away.
    QSignalSpy firstFired(timers.at(0), &QTimer::timeout);
    timers.at(1)->stop();
    EXPECT_TRUE(testsupport::waitFor([&] { return firstFired.count() == 1; }));
    EXPECT_TRUE(testsupport::waitFor([&] { return !label->isVisible(); }));
}

// One object serves as the delegate of both recognizers and records every reported value in call
// order; halves holds the vertical recognizer's flag alongside each vertical value.
struct SwipeRecorder : QObject,
                       platform::GestureRecognizerDelegate,
                       VLCHorizontalSwipeGestureRecognizerDelegate,
                       VLCVerticalSwipeGestureRecognizerDelegate
{
    void horizontalSwipePercentage(float percentage, QWidget*) override { horizontal.append(percentage); }
    void verticalSwipePercentage(float percentage, QWidget*, bool half) override
    {
        vertical.append(percentage);
        halves.append(half);
    }
    QList<float> horizontal, vertical;
    QList<bool> halves;
};

TEST(SwipeRecognizerTest, ReportFractionsOfTheView)
{
    QWidget view;
    view.resize(320, 200);
    SwipeRecorder recorder;
    // Both recognizers are added to the same view, so each mouse event reaches both of them.
    VLCHorizontalSwipeGestureRecognizer horizontal;
    VLCVerticalSwipeGestureRecognizer vertical;
    horizontal.setDelegate(&recorder);
    vertical.setDelegate(&recorder);
    horizontal.addToView(&view);
    vertical.addToView(&view);
    view.show();

    // A tap reports 0; a drag to exactly half the width counts as the right half.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 50));
    // Press at (80, 150), release at (160, 100): dx = 80 of a 320 width gives 0.25, and dy = -50
    // of a 200 height gives -0.25; the earlier click reports 0 on both axes.
    QTest::mousePress(&view, Qt::LeftButton, {}, QPoint(80, 150));
    QTest::mouseMove(&view, QPoint(120, 100));
    QTest::mouseRelease(&view, Qt::LeftButton, {}, QPoint(160, 100));
    EXPECT_EQ(recorder.horizontal, QList<float>({0.0f, 0.25f}));
    EXPECT_EQ(recorder.vertical, QList<float>({0.0f, -0.25f}));
    EXPECT_EQ(recorder.halves, QList<bool>({false, true}));
}

TEST(ScrubSliderTest, HeldValueFollowsThePointerTimesTheSpeed)
{
    VLCScrubSlider slider;
    slider.resize(410, 30);
    slider.show();
    // For a 410 by 30 slider the track is expected 400 wide starting at x 5, so a press at x 105
    // lies 100 pixels in and sets the value to 100 / 400 = 0.25.
    const QRect track = slider.trackRectForBounds(slider.rect());
    EXPECT_EQ(track, QRect(5, 7, 400, track.height()));
    QTest::mousePress(&slider, Qt::LeftButton, {}, QPoint(105, 15));
    EXPECT_FLOAT_EQ(slider.value(), 0.25f);
    EXPECT_EQ(slider.scrubbingSpeed(), 1.0f);
    // Each step moves 40 pixels right, 0.1 of the track, at a vertical offset dy from the track: 0
    // keeps speed 1, 60 gives 0.5, 110 gives 0.25 and 160 above gives 0.1. The value then runs
    // 0.35, 0.40, 0.425, 0.435.
    const struct
    {
        int dy;
        float speed;
    } steps[] = {{0, 1.0f}, {60, 0.5f}, {110, 0.25f}, {-160, 0.1f}};
    float expected = 0.25f;
    int x = 105;
    for (const auto& step : steps) {
        x += 40;
        QTest::mouseMove(&slider, QPoint(x, 15 + step.dy));
        EXPECT_EQ(slider.scrubbingSpeed(), step.speed);
        expected += 0.1f * step.speed;
        EXPECT_NEAR(slider.value(), expected, 1e-5);
    }
    QTest::mouseRelease(&slider, Qt::LeftButton, {}, QPoint(x, 15));
}

// Records each URL instead of opening it and always reports success, so the test can count what
// the reporter tried to open.
class RecordingOpener : public platform::UrlOpener
{
public:
    bool openUrl(const QUrl& url) override
    {
        opened.append(url);
        return true;
    }
    QList<QUrl> opened;
};

TEST(BugreporterTest, OnlyTheOtherButtonOpensTheTracker)
{
    platform::Window window;
    window.resize(400, 300);
    window.makeKeyAndVisible();
    RecordingOpener opener;
    // The recorder lives on this test's stack, so it is unset at the end to leave no pointer to it
    // in the shared slot.
    platform::UrlOpener::setShared(&opener);
    // sharedInstance is expected to hand back the same object on every call.
    EXPECT_EQ(&VLCBugreporter::sharedInstance(), &VLCBugreporter::sharedInstance());

    // Each pass raises exactly one alert: Cancel must open nothing, while Open Tracker must open
    // exactly one URL.
    for (const char* button : {"Cancel", "Open Tracker"}) {
        VLCBugreporter::sharedInstance().handleBugreportRequest();
        ASSERT_EQ(platform::AlertView::visibleAlerts().size(), 1);
        platform::AlertView* alert = platform::AlertView::visibleAlerts().first();
        EXPECT_EQ(alert->title(), QStringLiteral("Report a Playback Problem"));
        EXPECT_TRUE(alert->pressButton(QString::fromUtf8(button)));
    }
    // Across both passes only one URL was opened, and it uses https.
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened.first().scheme(), QStringLiteral("https"));
    platform::UrlOpener::setShared(nullptr);
}

} // namespace
