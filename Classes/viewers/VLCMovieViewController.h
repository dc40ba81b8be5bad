/*
 * Declares the full-screen player controller, which holds one playback at a time. It takes
 * callbacks from the media player, the audio session, remote-control events, action sheets and
 * swipe and gesture recognizers through the interfaces it inherits, and turns them into changes on
 * one media player and on the widgets it builds. The screen lifecycle hooks and setUrl decide when
 * playback starts and stops. System services come through a System value, so a caller can pass its
 * own idle timer, screens, audio session and remote control. The accessors below return the built
 * widgets and flags so tests can inspect the screen.
 */
#pragma once

#include <optional>

#include <QPointer>
#include <QStringList>
#include <QUrl>

#include "VLCHorizontalSwipeGestureRecognizer.h"
#include "VLCVerticalSwipeGestureRecognizer.h"
#include "media/AudioSession.h"
#include "media/MediaPlayer.h"
#include "media/MediaPlayerDelegate.h"
#include "ui/ActionSheet.h"
#include "ui/GestureRecognizer.h"
#include "ui/RemoteControl.h"
#include "ui/ViewController.h"

class QLabel;
class QPushButton;
class QTimer;
class QWidget;
class VLCExternalDisplayController;
class VLCScrubSlider;
class VLCSlider;
class VLCStatusLabel;

namespace platform {
class IdleTimer;
class Media;
class Screens;
class Slider;
class VideoView;
} // namespace platform

// The full-screen player for a video or audio file: the picture, a top bar
// (Done, position, time), the playback buttons, the volume, status messages,
// track menus, picture filters, the speed panel and gestures.
//
// Desktop mappings: the device brightness is a fixed 0.5 the player never
// sets, so the brightness slider drives the player's brightness; the volume
// slider is the player's volume; a closing pinch, Escape and Done close;
// Ctrl+Shift+B stands for a shake; drags on the bare picture are the swipes.
class VLCMovieViewController : public platform::ViewController,
                               public platform::MediaPlayerDelegate,
                               public platform::AudioSessionDelegate,
                               public platform::RemoteControlReceiver,
                               public platform::ActionSheetDelegate,
                               public platform::GestureRecognizerDelegate,
                               public VLCHorizontalSwipeGestureRecognizerDelegate,
                               public VLCVerticalSwipeGestureRecognizerDelegate
{
    Q_OBJECT
public:
    // The parts of the system the player drives; each one left out is the
    // process's own.
    struct System
    {
        platform::IdleTimer* idleTimer = nullptr;
        platform::Screens* screens = nullptr;
        platform::AudioSession* audioSession = nullptr;
        platform::RemoteControl* remoteControl = nullptr;
    };

    explicit VLCMovieViewController(QObject* parent = nullptr);
    // Lets a caller supply some or all of the system parts, for example test doubles; any pointer
    // left null falls back as the System comment describes.
    explicit VLCMovieViewController(const System& system, QObject* parent = nullptr);
    ~VLCMovieViewController() override;

    // Returns the stored URL by value, whether or not anything is playing.
    QUrl url() const { return m_url; }
    // A different URL stops what plays and is kept; once the screen has
    // appeared it plays at once, otherwise when the screen is shown.
    void setUrl(const QUrl& url);

    // The player of the current playback; none between playbacks.
    platform::MediaPlayer* mediaPlayer() const { return m_mediaPlayer; }

    void closePlayback();
    void setControlsHidden(bool hidden, bool animated);
    void toggleControlsVisible();
    void toggleTimeDisplay();
    void playPause();
    void forward();
    void backward();
    // Const, so asking whether an external display exists does not itself show or hide anything on
    // one.
    bool hasExternalDisplay() const;

    // Application and audio session events.
    void applicationWillResignActive();
    void applicationDidBecomeActive();
    void beginInterruption() override;
    void endInterruption() override;
    // The subtype is a plain integer event kind from the remote control, not a typed enum.
    void remoteControlReceivedWithEvent(int subtype) override;

    // Tracks, picture and speed.
    void switchAudioTrack();
    void switchSubtitleTrack();
    void videoDimensionAction(QObject* sender);
    void videoFilterToggle();
    void videoFilterSliderAction(QObject* sender);
    void playbackSpeedSliderAction(platform::Slider* slider);
    // Not const, unlike the other queries, so reading the speed may touch state.
    float playbackSpeed();
    void handlePinchGesture(double velocity);
    void horizontalSwipePercentage(float percentage, QWidget* view) override;
    // The percentage is the vertical drag divided by the view height, negative for an upward drag,
    // and half is true when the finger ended on the right half. For example, a 100-point downward
    // drag on a 400-high view gives 0.25.
    void verticalSwipePercentage(float percentage, QWidget* view, bool half) override;
    void motionEnded();

    // The crop that fills a screen of this shape; none for an unknown shape.
    static std::optional<QString> cropForScreenSize(const QSizeF& size);

    // Parts of the screen (for tests and automation).
    platform::VideoView* movieView() const { return m_movieView; }
    QWidget* toolbar() const { return m_toolbar; }
    QPushButton* backButton() const { return m_backButton; }
    QWidget* controllerPanel() const { return m_controllerPanel; }
    VLCScrubSlider* positionSlider() const { return m_positionSlider; }
    QPushButton* timeDisplay() const { return m_timeDisplay; }
    QPushButton* playPauseButton() const { return m_playPauseButton; }
    QPushButton* audioSwitcherButton() const { return m_audioSwitcherButton; }
    QPushButton* subtitleSwitcherButton() const { return m_subtitleSwitcherButton; }
    QPushButton* aspectRatioButton() const { return m_aspectRatioButton; }
    QPushButton* playbackSpeedButton() const { return m_playbackSpeedButton; }
    QPushButton* videoFilterButton() const { return m_videoFilterButton; }
    VLCStatusLabel* statusLabel() const { return m_statusLabel; }
    QWidget* videoFilterView() const { return m_videoFilterView; }
    QWidget* playbackSpeedView() const { return m_playbackSpeedView; }
    QWidget* playingExternallyView() const { return m_playingExternallyView; }
    QWidget* scrubIndicatorView() const { return m_scrubIndicatorView; }
    QLabel* currentScrubSpeedLabel() const { return m_currentScrubSpeedLabel; }
    QLabel* playbackSpeedIndicator() const { return m_playbackSpeedIndicator; }
    VLCSlider* playbackSpeedSlider() const { return m_playbackSpeedSlider; }
    VLCSlider* hueSlider() const { return m_hueSlider; }
    VLCSlider* brightnessSlider() const { return m_brightnessSlider; }
    VLCSlider* volumeView() const { return m_volumeView; }
    QPushButton* resetVideoFilterButton() const { return m_resetVideoFilterButton; }
    // These flags are read as they stand, so a test sees the last value set even while an
    // animation is still running.
    bool controlsHidden() const { return m_controlsHidden; }
    bool videoFiltersHidden() const { return m_videoFiltersHidden; }
    bool playbackSpeedViewHidden() const { return m_playbackSpeedViewHidden; }
    bool displayRemainingTime() const { return m_displayRemainingTime; }
    bool isIdleTimerRunning() const;
    // Seeks the position slider has sent to the player.
    int seeksSent() const { return m_seeksSent; }

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;
    void viewDidDisappear(bool animated) override;
    // Qt's event filter contract applies: returning true consumes the event before the watched
    // object sees it.
    bool eventFilter(QObject* watched, QEvent* event) override;

    void mediaPlayerStateChanged(platform::MediaPlayer* player) override;
    void mediaPlayerTimeChanged(platform::MediaPlayer* player) override;
    void actionSheetClickedButtonAtIndex(platform::ActionSheet* actionSheet, int buttonIndex) override;
    // Returning false stops the recognizer from seeing touches on that widget, which is how swipes
    // can be kept to the bare picture.
    bool gestureRecognizerShouldReceiveTouch(
        platform::GestureRecognizer* recognizer, QWidget* touched) override;

private:
    // These return references, so callers always get an object, never the null a System field may
    // hold.
    platform::IdleTimer& idleTimer() const;
    platform::Screens& systemScreens() const;
    platform::AudioSession& audioSession() const;
    platform::RemoteControl& remoteControl() const;
    void startPlayback();
    void playNewMedia();
    void stopPlayback();
    void resetIdleTimer();
    void idleTimerExceeded();
    void positionSliderAction();
    void setPositionForReal();
    void positionSliderTouchDown();
    void positionSliderTouchUp();
    void positionSliderDrag();
    void volumeSliderAction();
    void updateScrubLabel();
    void updatePlaybackSpeedIndicator();
    void showOnExternalDisplay();
    void hideFromExternalDisplay();
    void layoutControls();
    // Returns a raw sheet pointer; only the QPointer fields below guard against the sheet being
    // deleted later.
    platform::ActionSheet* trackMenu(const QString& titleKey, const QStringList& names, const QList<int>& ids,
        int current, QPushButton* anchor);

    QUrl m_url;
    // A QPointer becomes null on its own when the player object is destroyed, so mediaPlayer()
    // yields null rather than a dangling pointer.
    QPointer<platform::MediaPlayer> m_mediaPlayer;
    // Shared ownership: the media lives as long as this field or any other holder keeps a
    // reference.
    std::shared_ptr<platform::Media> m_media;
    System m_system;
    bool m_playerIsSetup = false;
    bool m_viewAppeared = false;
    bool m_controlsHidden = false;
    // Both panels start hidden while the main controls start shown, so the first toggle of either
    // panel shows it.
    bool m_videoFiltersHidden = true;
    bool m_playbackSpeedViewHidden = true;
    // Starts true, so the time display first shows remaining time until toggleTimeDisplay flips
    // it.
    bool m_displayRemainingTime = true;
    // Starts true, so no seek is pending before the position slider is first used.
    bool m_positionSet = true;
    bool m_shouldResumePlaying = false;
    // An empty value means no video track is kept; zero is a real track id, not "none".
    std::optional<int> m_keptVideoTrack;
    // A QPointer, so the field reads null once the timer object is deleted.
    QPointer<QTimer> m_idleTimer;
    // Starts at 0.0 until a rate is first stored.
    float m_currentPlaybackRate = 0.0f;
    QStringList m_aspectRatios;
    // Unsigned and starting at 0.
    unsigned m_currentAspectRatioMask = 0;
    // Both sheets are guarded by QPointer, so a sheet dismissed and deleted leaves null here
    // rather than a stale pointer.
    QPointer<platform::ActionSheet> m_audiotrackActionSheet;
    QPointer<platform::ActionSheet> m_subtitleActionSheet;
    // The window and controller for a second screen, guarded by QPointer so they read null once
    // either is destroyed.
    QPointer<QWidget> m_externalWindow;
    QPointer<VLCExternalDisplayController> m_externalController;
    // Only ever read through seeksSent(); starts at 0 for each controller.
    int m_seeksSent = 0;

    // Every widget pointer from here down starts null and is not guarded, and the accessors return
    // them unchanged, so a caller reading one before the widgets exist gets null.
    platform::VideoView* m_movieView = nullptr;
    QWidget* m_toolbar = nullptr;
    QPushButton* m_backButton = nullptr;
    VLCScrubSlider* m_positionSlider = nullptr;
    QPushButton* m_timeDisplay = nullptr;
    QWidget* m_controllerPanel = nullptr;
    QPushButton* m_playPauseButton = nullptr;
    QPushButton* m_bwdButton = nullptr;
    QPushButton* m_fwdButton = nullptr;
    QPushButton* m_audioSwitcherButton = nullptr;
    QPushButton* m_subtitleSwitcherButton = nullptr;
    QPushButton* m_videoFilterButton = nullptr;
    QPushButton* m_playbackSpeedButton = nullptr;
    QPushButton* m_aspectRatioButton = nullptr;
    VLCSlider* m_volumeView = nullptr;
    VLCStatusLabel* m_statusLabel = nullptr;
    QWidget* m_playingExternallyView = nullptr;
    QLabel* m_playingExternallyTitle = nullptr;
    QLabel* m_playingExternallyDescription = nullptr;
    QWidget* m_videoFilterView = nullptr;
    QLabel* m_hueLabel = nullptr;
    VLCSlider* m_hueSlider = nullptr;
    QLabel* m_contrastLabel = nullptr;
    VLCSlider* m_contrastSlider = nullptr;
    QLabel* m_brightnessLabel = nullptr;
    VLCSlider* m_brightnessSlider = nullptr;
    QLabel* m_saturationLabel = nullptr;
    VLCSlider* m_saturationSlider = nullptr;
    QLabel* m_gammaLabel = nullptr;
    VLCSlider* m_gammaSlider = nullptr;
    QPushButton* m_resetVideoFilterButton = nullptr;
    QWidget* m_playbackSpeedView = nullptr;
    VLCSlider* m_playbackSpeedSlider = nullptr;
    QLabel* m_playbackSpeedLabel = nullptr;
    QLabel* m_playbackSpeedIndicator = nullptr;
    QWidget* m_scrubIndicatorView = nullptr;
    QLabel* m_currentScrubSpeedLabel = nullptr;
    QLabel* m_scrubHelpLabel = nullptr;
    // Both recognizers are declared here while the delegate methods they call are implemented by
    // this class.
    VLCHorizontalSwipeGestureRecognizer* m_horizontalSwipe = nullptr;
    VLCVerticalSwipeGestureRecognizer* m_verticalSwipe = nullptr;
};
