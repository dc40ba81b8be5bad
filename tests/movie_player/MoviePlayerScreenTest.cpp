/*
 * Drives the movie player screen end to end on a shown navigation stack with fake system services.
 * Each test pushes a player for a media fixture (or none), waits for the reported playback state,
 * then sends clicks, keys, gestures, remote-control events and app lifecycle signals and checks
 * the widgets, the media player and the saved defaults. Timing checks start their clock before the
 * event that starts the screen's timer, and they compare only against a lower bound. Short clips
 * that can end before a poll sees them are checked from a slot on stateReported instead. Two tests
 * need no screen: one checks the crop chosen for screen sizes, one checks media keys becoming
 * remote-control events.
 */
#include <QApplication>
#include <QDBusConnection>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "PlayerScreenSupport.h"
#include "foundation/UserDefaults.h"
#include "media/Media.h"
#include "media/MediaPlayer.h"
#include "support/TestEnvironment.h"
#include "ui/ActionSheet.h"
#include "ui/AlertView.h"
#include "ui/Application.h"
#include "ui/MprisRemoteControl.h"
#include "ui/NavigationController.h"
#include "ui/VideoView.h"
#include "viewers/VLCMovieViewController.h"
#include "viewers/VLCScrubSlider.h"
#include "viewers/VLCSlider.h"
#include "viewers/VLCStatusLabel.h"

using namespace platform;

namespace {

// Restarts its clock as each queued call reaches the watched object, before
// the call runs.
class CallClock : public QObject
{
public:
    // Watches every event sent to the object it is installed on. A MetaCall event is a queued call
    // arriving, such as a queued signal delivery, so the clock restarts just before that call
    // runs.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::MetaCall)
            clock.start();
        // Returning false passes each event on to the object unchanged.
        return false;
    }
    // Read inside the slot that sees the end reported, so at that point it holds the time since
    // the delivering call arrived.
    QElapsedTimer clock;
};

// The earliest a timer of Qt's coarse kind fires: up to 5% early, from an
// end rounded down to the millisecond.
constexpr qint64 earliestCoarse(qint64 intervalMs)
{
    // For 4000 ms: 4000 - 200 - 1 = 3799 ms. For 2000 ms: 2000 - 100 - 1 = 1899 ms.
    return intervalMs - intervalMs / 20 - 1;
}

// waitForState compares states as int, so the two states used most often are converted once here.
const int kPlaying = int(MediaPlayerState::Playing);
const int kPaused = int(MediaPlayerState::Paused);

TEST_F(PlayerScreenTest, SetUrlKeepsTheSameAndReplacesADifferentOne)
{
    // Before the screen is shown the URL is only kept.
    auto* waiting = new VLCMovieViewController(system);
    // This controller is not pushed, and the check below expects it to create no media player yet.
    waiting->setUrl(fixtureUrl(QStringLiteral("movie.mkv")));
    EXPECT_EQ(waiting->mediaPlayer(), nullptr);
    // Nothing else was given this controller, so the test deletes it itself.
    delete waiting;

    QPointer<VLCMovieViewController> player = push(QStringLiteral("movie.mkv"));
    ASSERT_TRUE(waitForState(player, kPlaying));
    // Held in a QPointer so the test can tell whether a later setUrl destroyed this media player.
    QPointer<MediaPlayer> first = player->mediaPlayer();
    // While playback is on screen, the fake idle timer stays disabled. After the pop at the end it
    // must be enabled again.
    EXPECT_TRUE(idleTimer.isIdleTimerDisabled());

    // Setting the same URL again must neither replace the media player nor interrupt its playback.
    player->setUrl(fixtureUrl(QStringLiteral("movie.mkv")));
    EXPECT_EQ(player->mediaPlayer(), first.data());
    EXPECT_EQ(first->state(), MediaPlayerState::Playing);

    player->setUrl(fixtureUrl(QStringLiteral("tone.wav")));
    // A different URL destroys the old media player, which the QPointer sees as null. The new
    // player must start at time 0, and the time display is emptied.
    EXPECT_TRUE(first.isNull());
    ASSERT_NE(player->mediaPlayer(), nullptr);
    EXPECT_EQ(player->mediaPlayer()->media()->url(), fixtureUrl(QStringLiteral("tone.wav")));
    EXPECT_EQ(player->mediaPlayer()->media()->options(), QStringList({"start-time=0"}));
    EXPECT_EQ(player->timeDisplay()->text(), QString());
    // The short tone may have ended by the time a poll looks: count the report itself.
    bool played = false;
    QObject::connect(player->mediaPlayer(), &MediaPlayer::stateReported, player,
        [&](MediaPlayerState state) { played = played || state == MediaPlayerState::Playing; });
    EXPECT_TRUE(testsupport::waitFor([&] { return played; }));

    // Leaving stops the playback and lets the screen saver go.
    navigation->popViewController(false);
    EXPECT_FALSE(idleTimer.isIdleTimerDisabled());
}

TEST_F(PlayerScreenTest, ControlsHideAfterFourSecondsAndOnAClick)
{
    QPointer<VLCMovieViewController> player = push(QString());
    // Clicks go to the movie view's parent. Point (500, 400) lies inside the 1024x768 window shown
    // in SetUp, on the picture and not on a control.
    QWidget* view = player->movieView()->parentWidget();
    EXPECT_FALSE(player->controlsHidden());
    EXPECT_TRUE(player->toolbar()->isVisible());

    // A click on the bare picture hides them, the next one shows them.
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(500, 400));
    EXPECT_TRUE(player->controlsHidden());
    EXPECT_FALSE(player->toolbar()->isVisible());
    EXPECT_FALSE(player->controllerPanel()->isVisible());
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(500, 400));
    EXPECT_FALSE(player->controlsHidden());
    EXPECT_TRUE(player->toolbar()->isVisible());
    // Showing the controls starts the idle timer, and when it expires the controls hide again.
    EXPECT_TRUE(player->isIdleTimerRunning());

    // A click on a control is no tap on the picture. It starts the four
    // seconds again: the clock starts before it, never after the timer.
    QElapsedTimer clock;
    clock.start();
    // The time display is a control, so this click leaves the controls shown. The next test checks
    // what it does to the time shown.
    QTest::mouseClick(player->timeDisplay(), Qt::LeftButton);
    EXPECT_FALSE(player->controlsHidden());

    ASSERT_TRUE(testsupport::waitFor([&] { return player->controlsHidden(); }));
    // The bound is 3799 ms. No upper bound is checked.
    EXPECT_GE(clock.elapsed(), earliestCoarse(4000));
    EXPECT_FALSE(player->toolbar()->isVisible());
}

TEST_F(PlayerScreenTest, TheSliderSeeksOncePerDeferredCallAndNotWhileHeldStill)
{
    QPointer<VLCMovieViewController> player = push(QStringLiteral("movie.mkv"));
    ASSERT_TRUE(waitForState(player, kPlaying));
    VLCScrubSlider* slider = player->positionSlider();
    // Points are taken from the slider's track rectangle, not the whole widget, so they land on
    // the part that maps to positions.
    const QRect track = slider->trackRectForBounds(slider->rect());
    const int y = slider->height() / 2;

    // Pressing shows the scrub indicator at once but defers the seek: none is sent synchronously,
    // and exactly one arrives later.
    QTest::mousePress(slider, Qt::LeftButton, {}, QPoint(track.left() + track.width() / 10, y));
    EXPECT_TRUE(player->scrubIndicatorView()->isVisible());
    EXPECT_EQ(player->seeksSent(), 0);
    EXPECT_TRUE(testsupport::waitFor([&] { return player->seeksSent() == 1; }));
    QTest::qWait(400); // held still
    // Holding still for 400 ms, longer than the 0.3 s window the moves below rely on, must send no
    // further seek.
    EXPECT_EQ(player->seeksSent(), 1);

    // Two small moves within 0.3 s: one seek, with the later value.
    QTest::mouseMove(slider, QPoint(track.left() + track.width() / 10 + 4, y));
    QTest::mouseMove(slider, QPoint(track.left() + track.width() / 10 + 8, y));
    // The two moves, 4 px apart, fall within one deferred window, so together they add exactly one
    // seek.
    EXPECT_TRUE(testsupport::waitFor([&] { return player->seeksSent() == 2; }));
    QTest::qWait(400);
    EXPECT_EQ(player->seeksSent(), 2);
    // The release is at the last moved point, so the value does not change on release.
    QTest::mouseRelease(slider, Qt::LeftButton, {}, QPoint(track.left() + track.width() / 10 + 8, y));
    EXPECT_FALSE(player->scrubIndicatorView()->isVisible());
}

TEST_F(PlayerScreenTest, TheTimeDisplayChoiceIsSavedOnLeaving)
{
    // With the key removed the screen starts from its default, which the next line expects to be
    // the remaining time.
    UserDefaults::standard().remove(QStringLiteral("show-remaining-time"));
    QPointer<VLCMovieViewController> player = push(QString());
    EXPECT_TRUE(player->displayRemainingTime());
    // Clicking the time display flips it between remaining and elapsed time.
    QTest::mouseClick(player->timeDisplay(), Qt::LeftButton);
    EXPECT_FALSE(player->displayRemainingTime());
    // The saved value is checked only after the screen has been popped.
    navigation->popViewController(false);
    EXPECT_EQ(UserDefaults::standard().value(QStringLiteral("show-remaining-time")), QVariant(false));

    QPointer<VLCMovieViewController> next = push(QString());
    // A fresh screen reads the saved false back instead of using the default.
    EXPECT_FALSE(next->displayRemainingTime());
}

TEST_F(PlayerScreenTest, TheScreenClosesTwoSecondsAfterTheEndOrAnError)
{
    // A clip cut off before its index plays nothing: it fails as a broken one.
    for (const QString& fixture :
        {QStringLiteral("tone.wav"), QStringLiteral("corrupt.mkv"), QStringLiteral("truncated.mp4")}) {
        // Each fixture gets a new screen. The one before has closed itself by the end of the
        // previous loop pass.
        QPointer<VLCMovieViewController> player = push(fixture);
        // The clock runs from the arrival of the report of the end, before the
        // screen starts its timer for it.
        CallClock arrival;
        // Filtering the media player's events lets the clock restart when the queued report
        // arrives, before the slot runs and before the screen reacts to it.
        player->mediaPlayer()->installEventFilter(&arrival);
        QElapsedTimer clock;
        bool ended = false;
        QObject::connect(
            player->mediaPlayer(), &MediaPlayer::stateReported, player, [&](MediaPlayerState state) {
                if (state == MediaPlayerState::Stopped || state == MediaPlayerState::Error) {
                    ended = true;
                    // Copying the arrival clock makes clock measure from the report's arrival, not
                    // from when this slot ran.
                    clock = arrival.clock;
                }
            });
        ASSERT_TRUE(testsupport::waitFor([&] { return ended; })) << fixture.toStdString();
        // Only tone.wav ends normally with Stopped. The two broken files must end in Error.
        const bool failed = player->mediaPlayer()->state() == MediaPlayerState::Error;
        EXPECT_EQ(failed, fixture != QLatin1String("tone.wav"));
        if (failed) {
            EXPECT_TRUE(player->statusLabel()->isVisible());
            EXPECT_EQ(player->statusLabel()->text(), QStringLiteral("Playback failed."));
            // Said in an alert too, with the reason, as the screen goes.
            const QList<AlertView*> alerts = AlertView::visibleAlerts();
            ASSERT_EQ(alerts.size(), 1) << fixture.toStdString();
            EXPECT_EQ(alerts.first()->title(), QStringLiteral("Playback failed."));
            EXPECT_FALSE(alerts.first()->message().isEmpty());
            // Dismissing the alert keeps it from counting toward the next fixture's check for
            // exactly one alert.
            alerts.first()->pressButton(alerts.first()->buttonTitleAtIndex(0));
        }
        // A loaded machine may run the timer late: only the lower bound says
        // the screen waited.
        ASSERT_TRUE(testsupport::waitFor([&] { return player.isNull() || !isShown(player); }));
        // The bound is 1899 ms, counted from the arrival of the end report.
        EXPECT_GE(clock.elapsed(), earliestCoarse(2000)) << fixture.toStdString();
        EXPECT_FALSE(idleTimer.isIdleTimerDisabled());
    }
}

// A recording stopped early keeps its type box and the first kilobytes of
// its pictures, but not the index that says where they are. The engine's
// last-resort reader still finds "a sound track" or "a picture track" in such
// bytes, depending on them, and plays nothing of it: that is a failure the
// user is told about, with the reason, not an end of the clip.
TEST_F(PlayerScreenTest, ARecordingCutShortSaysPlaybackFailedWithTheReason)
{
    const QString folder = testsupport::tempFolder();
    // Made as ffmpeg makes a clip by default; the pixel format changes what
    // the engine takes the cut bytes for (sound with 4:2:0, pictures with
    // ffmpeg's own 4:4:4).
    const auto makeClip = [&](const QString& name, const QStringList& pixels) {
        const QString path = folder + '/' + name;
        // ffmpeg's lavfi source makes a 2 s test picture encoded with libx264. The pixel arguments
        // sit before the output path, where ffmpeg reads output options.
        const testsupport::ProgramRun made = testsupport::runProgram(QStringLiteral("ffmpeg"),
            QStringList {"-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                "testsrc=d=2", "-c:v", "libx264"}
                + pixels + QStringList {path});
        // EXPECT rather than ASSERT, because gtest's ASSERT macros only work in functions
        // returning void and this lambda returns a QString.
        EXPECT_EQ(made.exitCode, 0) << made.errors.toStdString();
        return path;
    };
    // Its "ftyp" box (the size is its first four bytes, big-endian) and the
    // 5 KB after it.
    const auto cutShort = [&](const QString& whole) {
        // For example, clip420.mp4 becomes clip420-cut.mp4 in the same folder.
        const QString cut = QString(whole).replace(QStringLiteral(".mp4"), QStringLiteral("-cut.mp4"));
        // The script checks that bytes 4 to 8 spell ftyp, then keeps the box's size plus 5120
        // bytes. If the ftyp box is 32 bytes, the cut file is 5152 bytes.
        const testsupport::ProgramRun cutting = testsupport::runProgram(QStringLiteral("python3"),
            {"-c",
                "import sys\n"
                "data = open(sys.argv[1], 'rb').read()\n"
                "assert data[4:8] == b'ftyp'\n"
                "open(sys.argv[2], 'wb').write(data[:int.from_bytes(data[:4], 'big') + 5120])\n",
                whole, cut});
        EXPECT_EQ(cutting.exitCode, 0) << cutting.errors.toStdString();
        return cut;
    };
    // Both whole clips are made once, and the cases below share them.
    const QString common = makeClip(QStringLiteral("clip420.mp4"), {"-pix_fmt", "yuv420p"});
    const QString full = makeClip(QStringLiteral("clip444.mp4"), {});
    const QString cutReason
        = QStringLiteral("Nothing in the file could be played; it may be damaged or cut short.");

    const struct
    {
        QString path;
        QString reason; // empty: it plays to its end
    } cases[] = {{common, {}}, {cutShort(common), cutReason}, {full, {}}, {cutShort(full), cutReason}};
    // The cut files are made while the table is built, each one after its whole clip exists.
    for (const auto& c : cases) {
        SCOPED_TRACE(QFileInfo(c.path).fileName().toStdString());
        // The screen is built by hand because push only accepts fixture names, not paths in the
        // temporary folder.
        QPointer<VLCMovieViewController> player = new VLCMovieViewController(system);
        player->setUrl(QUrl::fromLocalFile(c.path));
        navigation->pushViewController(player, false);
        // The slot below attaches to this media player, so it must exist right after the push.
        ASSERT_TRUE(player->mediaPlayer());
        bool ended = false;
        QObject::connect(
            player->mediaPlayer(), &MediaPlayer::stateReported, player, [&](MediaPlayerState state) {
                // Latches: once Stopped or Error is seen, later reports cannot clear ended.
                ended = ended || state == MediaPlayerState::Stopped || state == MediaPlayerState::Error;
            });
        ASSERT_TRUE(testsupport::waitFor([&] { return ended; }));
        const QList<AlertView*> alerts = AlertView::visibleAlerts();
        if (c.reason.isEmpty()) {
            EXPECT_EQ(player->mediaPlayer()->state(), MediaPlayerState::Stopped);
            // Stopped alone does not prove anything was shown. At least one displayed frame shows
            // the whole clip really played.
            EXPECT_GT(player->mediaPlayer()->framesDisplayed(), 0);
            EXPECT_TRUE(alerts.isEmpty());
        } else {
            EXPECT_EQ(player->mediaPlayer()->state(), MediaPlayerState::Error);
            EXPECT_TRUE(player->statusLabel()->isVisible());
            EXPECT_EQ(player->statusLabel()->text(), QStringLiteral("Playback failed."));
            ASSERT_EQ(alerts.size(), 1);
            EXPECT_EQ(alerts.first()->title(), QStringLiteral("Playback failed."));
            // The fixture test only requires a non-empty message, but here the exact reason text
            // must match.
            EXPECT_EQ(alerts.first()->message(), c.reason);
            alerts.first()->pressButton(alerts.first()->buttonTitleAtIndex(0));
        }
        // Either way the screen then goes back to where it was opened from.
        EXPECT_TRUE(testsupport::waitFor([&] { return player.isNull() || !isShown(player); }));
    }
}

TEST_F(PlayerScreenTest, ResignActiveAndInterruptionsFollowTheBackgroundSetting)
{
    struct Case
    {
        // Absent means the key is removed from the defaults, not set to false.
        std::optional<bool> background;
        bool interruption;
        MediaPlayerState duringLoss;
        // True when the video track is switched off, at index -1, while the loss lasts.
        bool videoOffDuringLoss;
        MediaPlayerState afterLoss;
    };
    // Leaving the app pauses without the setting, and with it plays on with the picture off; both
    // resume on return. An interruption pauses in both cases, but playback resumes afterwards only
    // with the setting.
    const Case cases[] = {
        {std::nullopt, false, MediaPlayerState::Paused, false, MediaPlayerState::Playing},
        {true, false, MediaPlayerState::Playing, true, MediaPlayerState::Playing},
        {std::nullopt, true, MediaPlayerState::Paused, false, MediaPlayerState::Paused},
        {true, true, MediaPlayerState::Paused, false, MediaPlayerState::Playing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
            << "background " << (c.background ? "true" : "absent") << " interruption " << c.interruption);
        if (c.background)
            UserDefaults::standard().setValue(QStringLiteral("BackgroundAudioPlayback"), *c.background);
        else
            UserDefaults::standard().remove(QStringLiteral("BackgroundAudioPlayback"));
        QPointer<VLCMovieViewController> player = push(QStringLiteral("movie.mkv"));
        ASSERT_TRUE(waitForState(player, kPlaying));
        MediaPlayer* media = player->mediaPlayer();
        // Kept to check that the picture comes back on the same track afterwards.
        const int videoTrack = media->currentVideoTrackIndex();
        ASSERT_GE(videoTrack, 0);

        if (c.interruption)
            audioSession.beginInterruption();
        else
            emit Application::shared().willResignActive();
        EXPECT_TRUE(waitForState(player, int(c.duringLoss)));
        EXPECT_EQ(media->currentVideoTrackIndex(), c.videoOffDuringLoss ? -1 : videoTrack);

        if (c.interruption)
            audioSession.endInterruption();
        else
            emit Application::shared().didBecomeActive();
        // The wait comes before the check so that a case expected to stay Paused cannot pass just
        // because the loss's pause is still in place before any resume could happen.
        QTest::qWait(200);
        EXPECT_TRUE(waitForState(player, int(c.afterLoss)));
        // The engine takes the picture back in its own time, longer on a
        // loaded machine.
        QTest::qWaitFor([&] { return media->currentVideoTrackIndex() == videoTrack; }, 10000);
        // qWaitFor's result is not checked. This line reports a track that never came back.
        EXPECT_EQ(media->currentVideoTrackIndex(), videoTrack);
        // Each case pops its screen, so the next case starts with a fresh player.
        navigation->popViewController(false);
    }
    // Leaves the key absent for later tests.
    UserDefaults::standard().remove(QStringLiteral("BackgroundAudioPlayback"));
}

TEST_F(PlayerScreenTest, RemoteControlEventsWhileShown)
{
    QPointer<VLCMovieViewController> player = push(QStringLiteral("movie.mkv"));
    ASSERT_TRUE(waitForState(player, kPlaying));
    remoteControl.send(RemoteControlTogglePlayPause);
    EXPECT_TRUE(waitForState(player, kPaused));
    remoteControl.send(RemoteControlStop); // ignored
    remoteControl.send(RemoteControlNextTrack); // ignored
    // Gives the ignored events time to change the state before it is checked.
    QTest::qWait(100);
    EXPECT_EQ(player->mediaPlayer()->state(), MediaPlayerState::Paused);
    remoteControl.send(RemoteControlPlay);
    EXPECT_TRUE(waitForState(player, kPlaying));
    remoteControl.send(RemoteControlPause);
    EXPECT_TRUE(waitForState(player, kPaused));
    navigation->popViewController(false);
    // Leaving the screen clears it as the receiver of remote-control events.
    EXPECT_EQ(remoteControl.receiver(), nullptr);
}

TEST_F(PlayerScreenTest, SevenRatioTapsCycleAndStartOver)
{
    QPointer<VLCMovieViewController> player = push(QStringLiteral("movie.mkv"));
    ASSERT_TRUE(waitForState(player, kPlaying));
    const struct
    {
        const char* status;
        const char* aspect;
        const char* crop;
    } steps[] = {
        {"Aspect Ratio: 4:3", "4:3", ""},
        {"Aspect Ratio: 16:9", "16:9", ""},
        {"Aspect Ratio: 16:10", "16:10", ""},
        {"Aspect Ratio: 2.21:1", "2.21:1", ""},
        {"Fill to Screen", "2.21:1", "4:3"}, // the 1024x768 screen showing the player
        {"Aspect Ratio: Default", "", ""},
        {"Aspect Ratio: 4:3", "4:3", ""},
    };
    // Each click advances one step. The seventh wraps back to 4:3, so the cycle has six entries.
    for (const auto& step : steps) {
        QTest::mouseClick(player->aspectRatioButton(), Qt::LeftButton);
        EXPECT_EQ(player->statusLabel()->text(), QString::fromUtf8(step.status));
        EXPECT_EQ(player->mediaPlayer()->videoAspectRatio(), QString::fromUtf8(step.aspect)) << step.status;
        EXPECT_EQ(player->mediaPlayer()->videoCropGeometry(), QString::fromUtf8(step.crop)) << step.status;
    }
}

TEST(FillToScreenTest, CropsForScreenShapes)
{
    const struct
    {
        QSize size;
        const char* crop;
    } cases[] = {
        {{320, 480}, "16:10"},
        {{320, 568}, "16:9"},
        {{768, 1024}, "4:3"},
        {{1920, 1080}, "16:9"},
        {{1280, 800}, "16:10"},
        {{1024, 768}, "4:3"},
        {{568, 320}, "16:9"},
        {{1366, 1000}, nullptr},
        {{1000, 1000}, nullptr},
    };
    // Width and height order does not matter: 768x1024 and 1024x768 both give 4:3, and 320x568 and
    // 568x320 both give 16:9. 1366x1000 and the square 1000x1000 give no crop.
    for (const auto& c : cases) {
        const std::optional<QString> crop = VLCMovieViewController::cropForScreenSize(c.size);
        // A null crop in the table means no value is expected.
        if (c.crop)
            EXPECT_EQ(crop, std::optional<QString>(QString::fromUtf8(c.crop)))
                << c.size.width() << "x" << c.size.height();
        else
            EXPECT_FALSE(crop.has_value()) << c.size.width() << "x" << c.size.height();
    }
}

TEST_F(PlayerScreenTest, AnExternalScreenTakesThePictureAndItsShapeFills)
{
    // The external screen sits to the right of the 1024-wide window. Its 1366x1000 shape has no
    // crop in the table above.
    screens.connectScreen(QRect(1024, 0, 1366, 1000));
    QPointer<VLCMovieViewController> player = push(QStringLiteral("movie.mkv"));
    ASSERT_TRUE(waitForState(player, kPlaying));
    // The parent is kept so the test can check that the movie view returns to it once the screen
    // is disconnected.
    QWidget* screenView = player->playingExternallyView()->parentWidget();
    EXPECT_TRUE(player->playingExternallyView()->isVisible());
    // The movie view has moved to another window, sized to the external screen.
    EXPECT_NE(player->movieView()->window(), screenView->window());
    EXPECT_EQ(player->movieView()->size(), QSize(1366, 1000));

    // An unknown shape leaves the crop alone.
    for (int i = 0; i < 5; ++i)
        QTest::mouseClick(player->aspectRatioButton(), Qt::LeftButton);
    // Five clicks from the start reach the fifth step of the cycle, Fill to Screen.
    EXPECT_EQ(player->statusLabel()->text(), QStringLiteral("Fill to Screen"));
    EXPECT_EQ(player->mediaPlayer()->videoCropGeometry(), QString());

    // Disconnecting puts the movie view back in its old parent, at that parent's size.
    screens.disconnectScreen();
    EXPECT_FALSE(player->playingExternallyView()->isVisible());
    EXPECT_EQ(player->movieView()->parentWidget(), screenView);
    EXPECT_EQ(player->movieView()->size(), screenView->size());
}

QStringList sheetTitles(ActionSheet* sheet)
{
    // Every button is included, the cancel button too, in index order.
    QStringList titles;
    for (int i = 0; i < sheet->numberOfButtons(); ++i)
        titles.append(sheet->buttonTitleAtIndex(i));
    return titles;
}

TEST_F(PlayerScreenTest, TrackMenusMarkTheTrackInUse)
{
    QPointer<VLCMovieViewController> player = push(QStringLiteral("movie.mkv"));
    ASSERT_TRUE(waitForState(player, kPlaying));
    EXPECT_FALSE(player->audioSwitcherButton()->isHidden());
    EXPECT_FALSE(player->subtitleSwitcherButton()->isHidden());

    QTest::mouseClick(player->audioSwitcherButton(), Qt::LeftButton);
    ASSERT_EQ(ActionSheet::visibleSheets().size(), 1);
    ActionSheet* audio = ActionSheet::visibleSheets().first();
    EXPECT_EQ(audio->title(), QStringLiteral("Choose Audio Track"));
    // The track in use carries a check mark and the others a leading space. Disable comes first
    // and Cancel last.
    EXPECT_EQ(sheetTitles(audio),
        QStringList({" Disable", "✓ Track 1 - [English]", " Track 2 - [French]", "Cancel"}));
    EXPECT_EQ(audio->cancelButtonIndex(), 3);
    ASSERT_TRUE(audio->pressButton(QStringLiteral(" Track 2 - [French]")));
    // The test expects button i to select audioTrackIndexes().at(i), so French, button 2, selects
    // entry 2.
    EXPECT_EQ(
        player->mediaPlayer()->currentAudioTrackIndex(), player->mediaPlayer()->audioTrackIndexes().at(2));

    QTest::mouseClick(player->subtitleSwitcherButton(), Qt::LeftButton);
    ASSERT_EQ(ActionSheet::visibleSheets().size(), 1);
    ActionSheet* subtitles = ActionSheet::visibleSheets().first();
    EXPECT_EQ(sheetTitles(subtitles), QStringList({"✓ Disable", " Track 1 - [English]", "Cancel"}));
    ASSERT_TRUE(subtitles->pressButton(QStringLiteral(" Track 1 - [English]")));
    // In the same way, subtitle button 1 selects videoSubTitlesIndexes().at(1).
    EXPECT_EQ(player->mediaPlayer()->currentVideoSubTitleIndex(),
        player->mediaPlayer()->videoSubTitlesIndexes().at(1));
    navigation->popViewController(false);

    // One audio track and no subtitles: both buttons hidden, no subtitle menu.
    // The short tone ends soon after: look while it plays, its tracks known.
    QPointer<VLCMovieViewController> tone = push(QStringLiteral("tone.wav"));
    ASSERT_TRUE(tone->mediaPlayer());
    bool looked = false;
    QObject::connect(tone->mediaPlayer(), &MediaPlayer::stateReported, tone, [&](MediaPlayerState state) {
        if (state != MediaPlayerState::Playing || looked)
            return;
        // The checks run once, on the first Playing report.
        looked = true;
        EXPECT_TRUE(tone->audioSwitcherButton()->isHidden());
        EXPECT_TRUE(tone->subtitleSwitcherButton()->isHidden());
        // Called directly because its button is hidden. With no subtitles it must open no sheet.
        tone->switchSubtitleTrack();
        EXPECT_TRUE(ActionSheet::visibleSheets().isEmpty());
    });
    ASSERT_TRUE(testsupport::waitFor([&] { return looked; }));
}

TEST_F(PlayerScreenTest, TheSpeedSliderSetsTheRate)
{
    QPointer<VLCMovieViewController> player = push(QStringLiteral("movie.mkv"));
    ASSERT_TRUE(waitForState(player, kPlaying));
    EXPECT_EQ(player->playbackSpeedSlider()->value(), 0.0f);
    EXPECT_EQ(player->playbackSpeedIndicator()->text(), QStringLiteral("1.00x"));
    const struct
    {
        float value;
        float rate;
        const char* indicator;
    } cases[] = {{-34, 0.25f, "0.25x"}, {17, 2.0f, "2.00x"}, {34, 4.0f, "4.00x"}};
    // The pairs fit 17 slider steps per doubling of the rate: -34 gives 0.25, 17 gives 2 and 34
    // gives 4.
    for (const auto& c : cases) {
        player->playbackSpeedSlider()->setValue(c.value);
        // After setValue the action is called by hand, in place of the slider's own change.
        player->playbackSpeedSliderAction(player->playbackSpeedSlider());
        EXPECT_FLOAT_EQ(player->mediaPlayer()->rate(), c.rate);
        EXPECT_EQ(player->playbackSpeedIndicator()->text(), QString::fromUtf8(c.indicator));
    }
    player->mediaPlayer()->setRate(3.0f);
    // Read back, rate 3.0 shows as 27, since 17 × log2 3 ≈ 26.9.
    EXPECT_EQ(player->playbackSpeed(), 27.0f);
    player->mediaPlayer()->setRate(0.2f);
    // At that scale 0.2 would be about -39.5, yet it shows as -34, the lowest value the cases
    // above use.
    EXPECT_EQ(player->playbackSpeed(), -34.0f);

    // A new playback starts at the normal rate.
    player->setUrl(fixtureUrl(QStringLiteral("tone.wav")));
    // Replacing the URL resets the slider to 0 and the indicator to 1.00x.
    EXPECT_EQ(player->playbackSpeedSlider()->value(), 0.0f);
    EXPECT_EQ(player->playbackSpeedIndicator()->text(), QStringLiteral("1.00x"));
}

TEST_F(PlayerScreenTest, PanelsReplaceEachOtherAndFiltersReset)
{
    QPointer<VLCMovieViewController> player = push(QStringLiteral("movie.mkv"));
    ASSERT_TRUE(waitForState(player, kPlaying));
    // The filter panel and the speed panel replace each other: opening one hides the other.
    player->videoFilterToggle();
    EXPECT_TRUE(player->videoFilterView()->isVisible());
    QTest::mouseClick(player->playbackSpeedButton(), Qt::LeftButton);
    EXPECT_TRUE(player->playbackSpeedView()->isVisible());
    EXPECT_FALSE(player->videoFilterView()->isVisible());
    player->videoFilterToggle();
    EXPECT_FALSE(player->playbackSpeedView()->isVisible());
    EXPECT_TRUE(player->videoFilterView()->isVisible());

    player->hueSlider()->setValue(270);
    // As with speed, the action is called by hand. It sets the hue and turns the adjust filter on.
    player->videoFilterSliderAction(player->hueSlider());
    EXPECT_EQ(player->mediaPlayer()->hue(), 270);
    EXPECT_TRUE(player->mediaPlayer()->isAdjustFilterEnabled());
    // The brightness slider starts at 1.0 and drives the picture.
    EXPECT_EQ(player->brightnessSlider()->value(), 1.0f);
    // A 0.25 swipe on the right half (true) adds 0.25 to the brightness, so 1.0 becomes 1.25 on
    // both the slider and the player.
    player->verticalSwipePercentage(0.25f, nullptr, true);
    EXPECT_FLOAT_EQ(player->brightnessSlider()->value(), 1.25f);
    EXPECT_FLOAT_EQ(player->mediaPlayer()->brightness(), 1.25f);
    player->verticalSwipePercentage(0.25f, nullptr, false); // left half: nothing
    EXPECT_FLOAT_EQ(player->brightnessSlider()->value(), 1.25f);

    // Reset puts the hue back to 0 and the brightness back to 1.0, on the sliders and on the
    // player.
    QTest::mouseClick(player->resetVideoFilterButton(), Qt::LeftButton);
    EXPECT_EQ(player->hueSlider()->value(), 0.0f);
    EXPECT_EQ(player->mediaPlayer()->hue(), 0);
    EXPECT_EQ(player->brightnessSlider()->value(), 1.0f);
    EXPECT_EQ(player->mediaPlayer()->brightness(), 1.0f);

    // A horizontal swipe moves the position, held within the media.
    const float before = player->mediaPlayer()->position();
    // -2.0 is a backward swipe far past the start. The position must move back but stay at or
    // above 0.
    player->horizontalSwipePercentage(-2.0f, nullptr);
    // If the position was already 0 it cannot drop any further, so that case passes at once.
    EXPECT_TRUE(
        testsupport::waitFor([&] { return player->mediaPlayer()->position() < before || before == 0.0f; }));
    EXPECT_GE(player->mediaPlayer()->position(), 0.0f);
}

TEST_F(PlayerScreenTest, ControlShiftBAsksForAReport)
{
    QPointer<VLCMovieViewController> player = push(QString());
    // Sent to the movie view's parent like the other keys. The alert is dismissed with Cancel so
    // none stays open.
    QKeyEvent shake(QEvent::KeyPress, Qt::Key_B, Qt::ControlModifier | Qt::ShiftModifier);
    QCoreApplication::sendEvent(player->movieView()->parentWidget(), &shake);
    ASSERT_EQ(AlertView::visibleAlerts().size(), 1);
    EXPECT_EQ(AlertView::visibleAlerts().first()->title(), QStringLiteral("Report a Playback Problem"));
    EXPECT_TRUE(AlertView::visibleAlerts().first()->pressButton(QStringLiteral("Cancel")));
}

struct EventRecorder : RemoteControlReceiver
{
    // Appends each subtype in arrival order.
    void remoteControlReceivedWithEvent(int subtype) override { events.append(subtype); }
    QList<int> events;
};

TEST(MediaKeysTest, BecomeRemoteControlEventsWhileReceiving)
{
    MprisRemoteControl keys(QDBusConnection(QStringLiteral("no bus")));
    EventRecorder recorder;
    QWidget widget;
    const auto press = [&](Qt::Key key) {
        QKeyEvent event(QEvent::KeyPress, key, Qt::NoModifier);
        // The widget has no part in key handling, so presses count only if they are caught
        // application-wide.
        QApplication::sendEvent(&widget, &event);
    };
    press(Qt::Key_MediaTogglePlayPause); // nobody receives yet
    keys.beginReceivingRemoteControlEvents(&recorder);
    for (Qt::Key key :
        {Qt::Key_MediaPlay, Qt::Key_MediaPause, Qt::Key_MediaTogglePlayPause, Qt::Key_MediaStop, Qt::Key_A})
        press(key);
    keys.endReceivingRemoteControlEvents();
    press(Qt::Key_MediaPlay);
    // Five presses while receiving give four values: Key_A adds nothing, and neither do the
    // presses before beginning or after ending. The values follow the press order Play, Pause,
    // Toggle, Stop.
    EXPECT_EQ(recorder.events, QList<int>({100, 101, 103, 102}));
}

TEST_F(PlayerScreenTest, EscapeAndAClosingPinchClose)
{
    QPointer<VLCMovieViewController> player = push(QString());
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(player->movieView()->parentWidget(), &escape);
    // The screen may be deleted once it is popped, so a null pointer also counts as closed.
    EXPECT_TRUE(player.isNull() || !isShown(player));

    QPointer<VLCMovieViewController> pinched = push(QString());
    pinched->handlePinchGesture(0.5); // opening: nothing
    EXPECT_TRUE(isShown(pinched));
    // A native zoom with value -0.1 is a closing pinch. Sent to the movie view's parent, it must
    // close the screen.
    QNativeGestureEvent zoom(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2,
        QPointF(10, 10), QPointF(10, 10), QPointF(10, 10), -0.1, QPointF(), 1);
    QCoreApplication::sendEvent(pinched->movieView()->parentWidget(), &zoom);
    EXPECT_TRUE(pinched.isNull() || !isShown(pinched));
}

} // namespace
