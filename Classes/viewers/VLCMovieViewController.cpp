/*
 * Runs the full-screen video player. loadView builds the picture, top bar, control panel, filter
 * and speed panels and status label, and viewDidLoad fills their text and hooks screens, app
 * activity, gestures and keys. The appear and disappear calls start and stop a MediaPlayer for
 * m_url, whose state and time callbacks drive the play icon, track buttons, slider and time text;
 * stopping or failing closes the screen two seconds later. A single-shot idle timer hides the
 * controls after four seconds without input, and setControlsHidden restores panels from the hidden
 * flags. A second screen takes the movie view into a window of its own until it disconnects.
 */
#include "VLCMovieViewController.h"

#include <cmath>

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include "VLCBugreporter.h"
#include "VLCExternalDisplayController.h"
#include "VLCMenuButton.h"
#include "VLCScrubSlider.h"
#include "VLCSlider.h"
#include "VLCStatusLabel.h"
#include "core/Localization.h"
#include "foundation/Log.h"
#include "foundation/UserDefaults.h"
#include "media/Media.h"
#include "media/MediaPlayer.h"
#include "ui/Alpha.h"
#include "ui/Application.h"
#include "ui/Device.h"
#include "ui/IdleTimer.h"
#include "ui/Image.h"
#include "ui/NavigationController.h"
#include "ui/Screens.h"
#include "ui/VideoView.h"
#include "ui/View.h"

using namespace platform;

namespace {

// Key of the saved choice between remaining and elapsed time; a missing key reads as remaining
// (see viewDidLoad).
const QString kShowRemainingTime = QStringLiteral("show-remaining-time");
// When this setting is true, leaving the app keeps the sound and drops only the picture, and an
// interruption marks playback for resuming.
const QString kBackgroundAudioPlayback = QStringLiteral("BackgroundAudioPlayback");
// The desktop has no screen brightness the player may set: it reads as half.
const float kDeviceBrightness = 0.5f;
// Seconds moved by each tap of the jump-forward and jump-back buttons.
const int kJumpSeconds = 60;

// Looks up a localization key given as a Latin-1 C string.
QString text(const char* key)
{
    return Localization::localizedString(QString::fromLatin1(key));
}

// A bar of its own background image.
class ImageBar : public QWidget
{
public:
    ImageBar(const QString& image, QWidget* parent)
        : QWidget(parent)
        , m_image(image)
    {
    }

protected:
    // Scales the named image to the bar's current size on each paint; with no such image a
    // translucent black fill is painted instead.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        const QPixmap background = Image::named(m_image, size());
        if (background.isNull())
            painter.fillRect(rect(), QColor(0, 0, 0, 180));
        else
            painter.drawPixmap(rect(), background);
    }

private:
    QString m_image;
};

// A View with a translucent black background, used as the parent of each floating panel.
QWidget* panel(QWidget* parent)
{
    auto* view = new View(parent);
    view->setBackgroundColor(QColor(0, 0, 0, 190));
    return view;
}

// `name`: the localization key of the button's action, its tooltip.
QPushButton* iconButton(const QString& image, const char* name, QWidget* parent)
{
    // Fixed 44x44 with a 28x28 icon, flat and never focused, so Space goes to the window shortcut
    // instead of clicking the button.
    auto* button = new QPushButton(parent);
    button->setToolTip(text(name));
    button->setFlat(true);
    button->setIcon(Image::icon(image));
    button->setIconSize(QSize(28, 28));
    button->setFixedSize(44, 44);
    button->setFocusPolicy(Qt::NoFocus);
    return button;
}

QLabel* whiteLabel(QWidget* parent)
{
    auto* label = new QLabel(parent);
    label->setStyleSheet(QStringLiteral("color: white;"));
    return label;
}

VLCSlider* slider(float minimum, float maximum, float value, QWidget* parent)
{
    auto* s = new VLCSlider(parent);
    s->setRange(minimum, maximum);
    s->setValue(value);
    return s;
}

} // namespace

// Delegates to the other constructor with a default System; the accessors below use the shared
// services wherever a System member is null.
VLCMovieViewController::VLCMovieViewController(QObject* parent)
    : VLCMovieViewController(System(), parent)
{
}

VLCMovieViewController::VLCMovieViewController(const System& system, QObject* parent)
    : ViewController(parent)
    , m_system(system)
{
}

// Each of these four accessors returns the service injected in m_system when there is one, and the
// process-wide shared one otherwise.
IdleTimer& VLCMovieViewController::idleTimer() const
{
    return m_system.idleTimer ? *m_system.idleTimer : IdleTimer::shared();
}

Screens& VLCMovieViewController::systemScreens() const
{
    return m_system.screens ? *m_system.screens : Screens::shared();
}

AudioSession& VLCMovieViewController::audioSession() const
{
    return m_system.audioSession ? *m_system.audioSession : AudioSession::shared();
}

RemoteControl& VLCMovieViewController::remoteControl() const
{
    return m_system.remoteControl ? *m_system.remoteControl : RemoteControl::shared();
}

// stopPlayback deletes the player first; the external window has no parent, so it is deleted here
// explicitly.
VLCMovieViewController::~VLCMovieViewController()
{
    stopPlayback();
    if (m_externalWindow)
        delete m_externalWindow.data();
    // The audio session is cleared only if it still points here, so another object's delegate is
    // left alone.
    if (audioSession().delegate() == this)
        audioSession().setDelegate(nullptr);
}

// An equal URL changes nothing; otherwise the old player is stopped, and a new one starts at once
// only while the view is on screen, else viewWillAppear starts it.
void VLCMovieViewController::setUrl(const QUrl& url)
{
    if (url == m_url)
        return;
    stopPlayback();
    m_url = url;
    if (m_viewAppeared)
        startPlayback();
}

// Builds every widget under a black root; their places come from layoutControls, which the root's
// layout handler calls.
void VLCMovieViewController::loadView()
{
    auto* root = new View;
    root->setBackgroundColor(Qt::black);
    // Strong focus lets the root take key presses, which the event filter installed in viewDidLoad
    // reads.
    root->setFocusPolicy(Qt::StrongFocus);
    setView(root);

    // Created first, so it lies beneath every bar and panel created after it on the same parent.
    m_movieView = new VideoView(root);

    m_toolbar = new ImageBar(QStringLiteral("seekbarBg"), root);
    m_backButton = new QPushButton(text("Done"), m_toolbar);
    m_backButton->setFocusPolicy(Qt::NoFocus);
    m_backButton->setStyleSheet(QStringLiteral(
        "QPushButton { border-image: url(:/images/playbackDoneButton.svg) 6 6 6 6 stretch stretch;"
        " border-width: 6px; color: white; padding: 0 6px; }"
        "QPushButton:pressed { border-image: url(:/images/playbackDoneButtonHighlight.svg) 6 6 6 6"
        " stretch stretch; }"));
    m_positionSlider = new VLCScrubSlider(m_toolbar);
    m_timeDisplay = new QPushButton(m_toolbar);
    m_timeDisplay->setFlat(true);
    m_timeDisplay->setFocusPolicy(Qt::NoFocus);
    m_timeDisplay->setStyleSheet(QStringLiteral("color: white;"));

    m_controllerPanel = panel(root);
    m_bwdButton = iconButton(QStringLiteral("backwardIcon"), "Jump Back", m_controllerPanel);
    m_playPauseButton = iconButton(QStringLiteral("playIcon"), "Play/Pause", m_controllerPanel);
    m_fwdButton = iconButton(QStringLiteral("forwardIcon"), "Jump Forward", m_controllerPanel);
    m_audioSwitcherButton
        = iconButton(QStringLiteral("audioTrackIcon"), "CHOOSE_AUDIO_TRACK", m_controllerPanel);
    m_subtitleSwitcherButton
        = iconButton(QStringLiteral("subtitleIcon"), "CHOOSE_SUBTITLE_TRACK", m_controllerPanel);
    m_videoFilterButton
        = iconButton(QStringLiteral("videoFilterIcon"), "Picture Settings", m_controllerPanel);
    m_playbackSpeedButton
        = iconButton(QStringLiteral("playbackSpeedIcon"), "Playback Speed", m_controllerPanel);
    m_aspectRatioButton = iconButton(QStringLiteral("ratioIcon"), "Aspect Ratio", m_controllerPanel);
    // Volume 0 to 100, starting full; it is a child of the root, placed under the control panel
    // rather than inside it.
    m_volumeView = slider(0, 100, 100, root);

    m_videoFilterView = panel(root);
    m_hueLabel = whiteLabel(m_videoFilterView);
    // Filter ranges: hue 0 to 360 starting at 0, contrast and brightness 0 to 2, saturation 0 to
    // 3, gamma 0 to 10, the others starting at 1, the values reset restores.
    m_hueSlider = slider(0, 360, 0, m_videoFilterView);
    m_contrastLabel = whiteLabel(m_videoFilterView);
    m_contrastSlider = slider(0, 2, 1, m_videoFilterView);
    m_brightnessLabel = whiteLabel(m_videoFilterView);
    m_brightnessSlider = slider(0, 2, 1, m_videoFilterView);
    m_saturationLabel = whiteLabel(m_videoFilterView);
    m_saturationSlider = slider(0, 3, 1, m_videoFilterView);
    m_gammaLabel = whiteLabel(m_videoFilterView);
    m_gammaSlider = slider(0, 10, 1, m_videoFilterView);
    m_resetVideoFilterButton = new VLCMenuButton(m_videoFilterView);
    m_resetVideoFilterButton->setText(text("Reset"));
    m_resetVideoFilterButton->setFocusPolicy(Qt::NoFocus);

    m_playbackSpeedView = panel(root);
    m_playbackSpeedLabel = whiteLabel(m_playbackSpeedView);
    // Speed steps from -34 to 34; step s means rate 2^(s/17), so the ends are 0.25x and 4x and 0
    // is 1x.
    m_playbackSpeedSlider = slider(-34, 34, 0, m_playbackSpeedView);
    m_playbackSpeedIndicator = whiteLabel(m_playbackSpeedView);

    m_scrubIndicatorView = panel(root);
    m_currentScrubSpeedLabel = whiteLabel(m_scrubIndicatorView);
    m_currentScrubSpeedLabel->setAlignment(Qt::AlignCenter);
    m_scrubHelpLabel = whiteLabel(m_scrubIndicatorView);
    m_scrubHelpLabel->setAlignment(Qt::AlignCenter);
    m_scrubHelpLabel->setWordWrap(true);
    // Shown only while the position slider is held.
    m_scrubIndicatorView->hide();

    m_playingExternallyView = panel(root);
    m_playingExternallyTitle = whiteLabel(m_playingExternallyView);
    m_playingExternallyTitle->setAlignment(Qt::AlignCenter);
    m_playingExternallyDescription = whiteLabel(m_playingExternallyView);
    m_playingExternallyDescription->setAlignment(Qt::AlignCenter);
    m_playingExternallyDescription->setWordWrap(true);
    // Shown only while the picture plays on an external display.
    m_playingExternallyView->hide();

    m_statusLabel = new VLCStatusLabel(root);

    root->setLayoutHandler([this] { layoutControls(); });

    // The swipes watch the bare picture.
    m_horizontalSwipe = new VLCHorizontalSwipeGestureRecognizer(this);
    m_horizontalSwipe->setDelegate(this);
    m_horizontalSwipe->addToView(root);
    m_verticalSwipe = new VLCVerticalSwipeGestureRecognizer(this);
    m_verticalSwipe->setDelegate(this);
    m_verticalSwipe->addToView(root);

    connect(m_backButton, &QPushButton::clicked, this, [this] { closePlayback(); });
    connect(m_playPauseButton, &QPushButton::clicked, this, [this] { playPause(); });
    connect(m_bwdButton, &QPushButton::clicked, this, [this] { backward(); });
    connect(m_fwdButton, &QPushButton::clicked, this, [this] { forward(); });
    connect(m_timeDisplay, &QPushButton::clicked, this, [this] { toggleTimeDisplay(); });
    // Value changes seek, while press, release and drag drive the scrub indicator.
    connect(m_positionSlider, &Slider::valueChanged, this, [this] { positionSliderAction(); });
    connect(m_positionSlider, &Slider::touchDown, this, [this] { positionSliderTouchDown(); });
    connect(m_positionSlider, &Slider::touchUp, this, [this] { positionSliderTouchUp(); });
    connect(m_positionSlider, &Slider::dragged, this, [this] { positionSliderDrag(); });
    // The volume goes to the player directly, truncated to an int, then the idle timer restarts.
    connect(m_volumeView, &Slider::valueChanged, this, [this](float value) {
        if (m_mediaPlayer)
            m_mediaPlayer->setAudioVolume(int(value));
        volumeSliderAction();
    });
    connect(m_audioSwitcherButton, &QPushButton::clicked, this, [this] { switchAudioTrack(); });
    connect(m_subtitleSwitcherButton, &QPushButton::clicked, this, [this] { switchSubtitleTrack(); });
    connect(m_aspectRatioButton, &QPushButton::clicked, this,
        [this] { videoDimensionAction(m_aspectRatioButton); });
    connect(m_playbackSpeedButton, &QPushButton::clicked, this,
        [this] { videoDimensionAction(m_playbackSpeedButton); });
    connect(m_videoFilterButton, &QPushButton::clicked, this, [this] { videoFilterToggle(); });
    // The five filter sliders share one handler that tells them apart by the sender passed in.
    for (Slider* filter : {static_cast<Slider*>(m_hueSlider), static_cast<Slider*>(m_contrastSlider),
             static_cast<Slider*>(m_brightnessSlider), static_cast<Slider*>(m_saturationSlider),
             static_cast<Slider*>(m_gammaSlider)})
        connect(filter, &Slider::valueChanged, this, [this, filter] { videoFilterSliderAction(filter); });
    // Reset goes through the same handler and is recognised by its own pointer.
    connect(m_resetVideoFilterButton, &QPushButton::clicked, this,
        [this] { videoFilterSliderAction(m_resetVideoFilterButton); });
    connect(m_playbackSpeedSlider, &Slider::valueChanged, this,
        [this] { playbackSpeedSliderAction(m_playbackSpeedSlider); });
}

// Places everything in fixed pixel sizes from the root's size; the movie view is sized only while
// it is a child of the root, not while it is on an external display.
void VLCMovieViewController::layoutControls()
{
    QWidget* root = view();
    const int w = root->width();
    const int h = root->height();
    if (m_movieView->parentWidget() == root)
        m_movieView->setGeometry(0, 0, w, h);
    m_toolbar->setGeometry(0, 0, w, 44);
    m_backButton->setGeometry(8, 7, 64, 30);
    m_timeDisplay->setGeometry(w - 88, 0, 80, 44);
    // Starts after the 72-pixel Done button and leaves 96 pixels on the right for the time
    // display; e.g. width 800 gives a 624-pixel slider from x 80 to 704.
    m_positionSlider->setGeometry(80, 13, std::max(0, w - 176), 30); // the track's middle at 22

    // Room for eight 48-pixel buttons plus 8-pixel margins (400), narrowed to the width less 10 on
    // each side; e.g. width 300 gives 280 at x 10.
    const int panelWidth = std::min(w - 20, 8 * 48 + 16);
    const int panelX = (w - panelWidth) / 2;
    // 56 high, ending 48 above the bottom edge; the volume slider takes 30 of the last 44.
    m_controllerPanel->setGeometry(panelX, h - 104, panelWidth, 56);
    int x = 8;
    for (QPushButton* button : {m_bwdButton, m_playPauseButton, m_fwdButton, m_audioSwitcherButton,
             m_subtitleSwitcherButton, m_videoFilterButton, m_playbackSpeedButton, m_aspectRatioButton}) {
        button->move(x, 6);
        x += 48;
    }
    m_volumeView->setGeometry(panelX, h - 44, panelWidth, 30);

    // Five 34-pixel rows plus room for the reset button: 214.
    const int filterHeight = 5 * 34 + 44;
    // Ends 112 above the bottom, over the control panel, but never rises into the 44-pixel top
    // bar.
    m_videoFilterView->setGeometry(panelX, std::max(44, h - 112 - filterHeight), panelWidth, filterHeight);
    int y = 6;
    for (auto [label, s] : {std::pair<QLabel*, VLCSlider*> {m_hueLabel, m_hueSlider},
             {m_contrastLabel, m_contrastSlider}, {m_brightnessLabel, m_brightnessSlider},
             {m_saturationLabel, m_saturationSlider}, {m_gammaLabel, m_gammaSlider}}) {
        label->setGeometry(10, y, 100, 30);
        s->setGeometry(114, y + 6, panelWidth - 124, 30);
        y += 34;
    }
    // Centred below the last row: y is 176 after five rows, so the button sits at 180.
    m_resetVideoFilterButton->setGeometry((panelWidth - 120) / 2, y + 4, 120, 30);

    // Same rule as the filter panel, for a 48-pixel slot.
    m_playbackSpeedView->setGeometry(panelX, std::max(44, h - 112 - 48), panelWidth, 44);
    m_playbackSpeedLabel->setGeometry(10, 7, 110, 30);
    m_playbackSpeedSlider->setGeometry(124, 13, panelWidth - 200, 30);
    m_playbackSpeedIndicator->setGeometry(panelWidth - 70, 7, 60, 30);

    // Fixed 300x64 box centred horizontally just below the top bar.
    m_scrubIndicatorView->setGeometry((w - 300) / 2, 52, 300, 64);
    m_currentScrubSpeedLabel->setGeometry(8, 4, 284, 24);
    m_scrubHelpLabel->setGeometry(8, 28, 284, 32);

    m_playingExternallyView->setGeometry((w - 320) / 2, (h - 100) / 2, 320, 100);
    m_playingExternallyTitle->setGeometry(10, 10, 300, 30);
    m_playingExternallyDescription->setGeometry(10, 40, 300, 50);

    // Only the vertical position is set; x stays as the label has it.
    m_statusLabel->move(m_statusLabel->x(), h / 2 - 60);
    m_statusLabel->setFixedHeight(30);
}

// Fills the label texts, subscribes to screen and app-activity changes, and adds the tap and pinch
// recognisers and the Space shortcut.
void VLCMovieViewController::viewDidLoad()
{
    QWidget* root = view();

    m_videoFilterView->hide();
    // The flags must match the hidden panels, since setControlsHidden rebuilds visibility from
    // them.
    m_videoFiltersHidden = true;
    m_hueLabel->setText(text("VFILTER_HUE"));
    m_contrastLabel->setText(text("VFILTER_CONTRAST"));
    m_brightnessLabel->setText(text("VFILTER_BRIGHTNESS"));
    m_saturationLabel->setText(text("VFILTER_SATURATION"));
    m_gammaLabel->setText(text("VFILTER_GAMMA"));
    m_playbackSpeedLabel->setText(text("PLAYBACK_SPEED"));
    m_scrubHelpLabel->setText(text("PLAYBACK_SCRUB_HELP"));
    m_playbackSpeedView->hide();
    m_playbackSpeedViewHidden = true;

    Screens& screens = systemScreens();
    // A screen connecting moves the picture there, one disconnecting brings it back.
    connect(&screens, &Screens::screenDidConnect, this, [this] { showOnExternalDisplay(); });
    connect(&screens, &Screens::screenDidDisconnect, this, [this] { hideFromExternalDisplay(); });
    connect(&Application::shared(), &Application::willResignActive, this,
        [this] { applicationWillResignActive(); });
    connect(&Application::shared(), &Application::didBecomeActive, this,
        [this] { applicationDidBecomeActive(); });

    m_playingExternallyTitle->setText(text("PLAYING_EXTERNALLY_TITLE"));
    m_playingExternallyDescription->setText(text("PLAYING_EXTERNALLY_DESC"));
    // A screen already attached when the view loads takes the picture at once.
    if (hasExternalDisplay())
        showOnExternalDisplay();

    // A tap toggles the controls; gestureRecognizerShouldReceiveTouch keeps taps on buttons and
    // panels out.
    auto* tap = new TapGestureRecognizer([this] { toggleControlsVisible(); }, this);
    tap->setDelegate(this);
    tap->addToView(root);

    // A missing key means remaining time is shown; a saved value wins otherwise.
    m_displayRemainingTime = UserDefaults::standard().contains(kShowRemainingTime)
        ? UserDefaults::standard().boolForKey(kShowRemainingTime)
        : true;

    auto* pinch = new PinchGestureRecognizer([this](double velocity) { handlePinchGesture(velocity); }, this);
    pinch->setDelegate(this);
    pinch->addToView(root);

    // Order of the aspect-ratio cycle: index 0 is the player's default, and the last entry crops
    // to the screen instead of setting a ratio.
    m_aspectRatios = {QStringLiteral("DEFAULT"), QStringLiteral("4:3"), QStringLiteral("16:9"),
        QStringLiteral("16:10"), QStringLiteral("2.21:1"), QStringLiteral("FILL_TO_SCREEN")};
    m_aspectRatioButton->setStyleSheet(
        QStringLiteral("QPushButton { border-image: url(:/images/ratioButton.svg); }"
                       "QPushButton:pressed { border-image: url(:/images/ratioButtonHighlight.svg); }"));

    m_volumeView->setThumbImage(Image::named(QStringLiteral("volumeballslider"), QSize(20, 20)));

    audioSession().setDelegate(this);
    // On a pad the position slider gets scrubbing speeds 1, 0.5, 0.25 and 0.1 at offsets 0, 100,
    // 200 and 300; updateScrubLabel names these.
    if (Device::isPad())
        m_positionSlider->setScrubbingSpeeds({1.0f, 0.5f, 0.25f, 0.1f}, {0.0f, 100.0f, 200.0f, 300.0f});
    // startPlayback only builds a player while this is false.
    m_playerIsSetup = false;

    m_movieView->setAccessibleName(text("VO_VIDEOPLAYER_TITLE"));
    m_movieView->setAccessibleDescription(text("VO_VIDEOPLAYER_DOUBLETAP"));
    // The root's own mouse, wheel and key events pass through eventFilter.
    root->installEventFilter(this);
    // Space plays and pauses while the screen is shown, wherever the focus
    // is in the window (a focused button would take it as its own click,
    // and a button turned off leaves the focus nowhere).
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), root);
    space->setContext(Qt::WindowShortcut);
    connect(space, &QShortcut::activated, this, [this] { playPause(); });
}

void VLCMovieViewController::viewWillAppear(bool animated)
{
    if (NavigationController* navigation = navigationController())
        navigation->setNavigationBarHidden(true, animated);
    startPlayback();
    // Controls appear at once each time the screen appears, and the idle timer hides them later.
    setControlsHidden(false, true);
    m_viewAppeared = true;
}

void VLCMovieViewController::viewDidAppear(bool)
{
    remoteControl().beginReceivingRemoteControlEvents(this);
    // Focus on the root so key presses reach the event filter.
    view()->setFocus();
}

void VLCMovieViewController::viewWillDisappear(bool animated)
{
    // Tears down the player and the idle timer, and marks both panels hidden so they come back
    // closed next time.
    stopPlayback();
    m_viewAppeared = false;
    // No timeout fires while the screen is away; the QPointer then reads null and resetIdleTimer
    // makes a new one.
    delete m_idleTimer.data();
    if (NavigationController* navigation = navigationController())
        navigation->setNavigationBarHidden(false, animated);
    m_videoFiltersHidden = true;
    m_playbackSpeedViewHidden = true;
}

void VLCMovieViewController::viewDidDisappear(bool)
{
    remoteControl().endReceivingRemoteControlEvents();
    // The time-display choice is saved only on leaving.
    UserDefaults::standard().setValue(kShowRemainingTime, m_displayRemainingTime);
}

bool VLCMovieViewController::eventFilter(QObject* watched, QEvent* event)
{
    // Only events on the root itself are read.
    if (watched == viewIfLoaded()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseMove:
        // Any pointer or wheel activity keeps the controls up for another four seconds.
        case QEvent::Wheel:
            resetIdleTimer();
            break;
        case QEvent::KeyPress: {
            resetIdleTimer();
            auto* key = static_cast<QKeyEvent*>(event);
            // Escape closes the screen and is consumed.
            if (key->key() == Qt::Key_Escape) {
                closePlayback();
                return true;
            }
            // Ctrl+Shift+B, with no other modifier, brings up the bug-report prompt.
            if (key->key() == Qt::Key_B && key->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier)) {
                motionEnded();
                return true;
            }
            break;
        }
        default:
            break;
        }
    }
    return ViewController::eventFilter(watched, event);
}

// Gestures only see touches on the root or the movie view, so taps on buttons and panels neither
// toggle the controls nor count as swipes.
bool VLCMovieViewController::gestureRecognizerShouldReceiveTouch(GestureRecognizer*, QWidget* touched)
{
    return touched == viewIfLoaded() || touched == m_movieView;
}

// Playback.

void VLCMovieViewController::startPlayback()
{
    // Does nothing while a player is set up; playNewMedia sets the flag at its end and
    // stopPlayback clears it.
    if (m_playerIsSetup)
        return;
    // Any leftover player is deleted before a new one is made.
    delete m_mediaPlayer.data();
    m_mediaPlayer = new MediaPlayer(this);
    m_mediaPlayer->setDelegate(this);
    m_mediaPlayer->setDrawable(m_movieView);
    // With no URL the fresh player is torn down again and the flag stays false.
    if (m_url.isEmpty()) {
        stopPlayback();
        return;
    }
    m_media = Media::mediaWithURL(m_url);
    setTitle(text("Network Stream"));
    m_mediaPlayer->setMedia(m_media);
    m_positionSlider->setValue(0);
    m_timeDisplay->setText(QString());
    playNewMedia();
    // Without an external display the brightness slider goes to 1.0, the assumed 0.5 device
    // brightness doubled onto the 0 to 2 range.
    if (!hasExternalDisplay())
        m_brightnessSlider->setValue(kDeviceBrightness * 2);
}

// Always starts at 0 seconds through the start-time option, then syncs the speed slider to the
// player's rate, resets ratio and crop, and starts the idle timer.
void VLCMovieViewController::playNewMedia()
{
    const int startTime = 0;
    m_media->addOptions({{QStringLiteral("start-time"), startTime}});
    qCDebug(lcMedia, "set starttime to %i", startTime);
    m_mediaPlayer->play();
    m_playbackSpeedSlider->setValue(playbackSpeed());
    updatePlaybackSpeedIndicator();
    // The engine knows the volume once its output is open; until then the
    // slider shows full volume, the engine's default.
    if (const int volume = m_mediaPlayer->audioVolume(); volume > 0)
        m_volumeView->setValue(float(volume));
    // Index 0 of m_aspectRatios, matching the empty ratio and crop set just below.
    m_currentAspectRatioMask = 0;
    m_mediaPlayer->setVideoAspectRatio(QString());
    m_mediaPlayer->setVideoCropGeometry(QString());
    resetIdleTimer();
    m_playerIsSetup = true;
}

// Pauses, stops and deletes the player if there is one; with none it only clears the set-up flag
// and releases the idle lock.
void VLCMovieViewController::stopPlayback()
{
    if (m_mediaPlayer) {
        m_mediaPlayer->pause();
        m_mediaPlayer->stop();
        delete m_mediaPlayer.data();
    }
    m_playerIsSetup = false;
    // The stop is not reported, so the screen saver is let go here.
    idleTimer().setIdleTimerDisabled(false);
}

// Controls are shown without animation before leaving; the screen is popped only when it is the
// top of a navigation stack.
void VLCMovieViewController::closePlayback()
{
    setControlsHidden(false, false);
    NavigationController* navigation = navigationController();
    if (navigation && navigation->topViewController() == this)
        navigation->popViewController(true);
}

void VLCMovieViewController::mediaPlayerStateChanged(MediaPlayer* player)
{
    const MediaPlayerState state = player->state();
    // The system idle timer is off exactly while playing.
    idleTimer().setIdleTimerDisabled(player->isPlaying());
    // Stopped or failed playback closes the screen after two seconds; the timer has this as its
    // context, so it is dropped if the controller goes first.
    if (state == MediaPlayerState::Stopped)
        QTimer::singleShot(2000, this, [this] { closePlayback(); });
    if (state == MediaPlayerState::Error) {
        m_statusLabel->showStatusMessage(text("PLAYBACK_FAILED"));
        // Told in words that stay after the screen has closed.
        (new AlertView(text("PLAYBACK_FAILED"), player->failureReason(), nullptr, text("Ok")))->show();
        QTimer::singleShot(2000, this, [this] { closePlayback(); });
    }
    m_playPauseButton->setIcon(
        Image::icon(player->isPlaying() ? QStringLiteral("pauseIcon") : QStringLiteral("playIcon")));
    // The audio button needs three or more track names and the subtitle button two or more to
    // show.
    m_audioSwitcherButton->setHidden(player->audioTrackNames().size() < 3);
    m_subtitleSwitcherButton->setHidden(player->videoSubTitlesNames().size() < 2);
}

void VLCMovieViewController::mediaPlayerTimeChanged(MediaPlayer* player)
{
    // Position is the 0 to 1 fraction the slider takes; the text is remaining or elapsed time as
    // toggled.
    m_positionSlider->setValue(player->position());
    m_timeDisplay->setText((m_displayRemainingTime ? player->remainingTime() : player->time()).stringValue());
}

// The controls.

void VLCMovieViewController::setControlsHidden(bool hidden, bool animated)
{
    // Does nothing before the view exists. All four views fade over one duration, and only the
    // toolbar's fade carries the completion that sets each final visibility from the flags.
    if (!isViewLoaded())
        return;
    const qreal alpha = hidden ? 0.0 : 1.0;
    m_controlsHidden = hidden;
    const QList<QWidget*> views {m_controllerPanel, m_toolbar, m_videoFilterView, m_playbackSpeedView};
    if (!hidden) {
        // When showing, each view starts transparent so it can fade in, and is shown or hidden
        // from the flags first; the control panel stays hidden while the filter panel is open.
        for (QWidget* v : views)
            Alpha::set(v, 0.0);
        m_controllerPanel->setHidden(!m_videoFiltersHidden);
        m_toolbar->show();
        m_videoFilterView->setHidden(m_videoFiltersHidden);
        m_playbackSpeedView->setHidden(m_playbackSpeedViewHidden);
    }
    // The completion may run after the controller is deleted, so it checks a guard first.
    QPointer<VLCMovieViewController> guard(this);
    const auto completion = [guard] {
        if (!guard)
            return;
        // With the filter panel open the control panel is shown; otherwise it follows
        // m_controlsHidden.
        guard->m_controllerPanel->setHidden(guard->m_videoFiltersHidden ? guard->m_controlsHidden : false);
        guard->m_toolbar->setHidden(guard->m_controlsHidden);
        guard->m_videoFilterView->setHidden(guard->m_videoFiltersHidden);
        guard->m_playbackSpeedView->setHidden(guard->m_playbackSpeedViewHidden);
        guard->m_volumeView->setHidden(guard->m_controllerPanel->isHidden());
    };
    const int duration = animated ? 300 : 0;
    for (QWidget* v : views) {
        // A hidden panel stays hidden, at full opacity for when it opens.
        if (v->isHidden() && !hidden) {
            Alpha::set(v, 1.0);
            v->hide();
            continue;
        }
        Alpha::animate(v, alpha, duration, 0, QEasingCurve::InOutQuad,
            v == m_toolbar ? completion : std::function<void()>());
    }
    // The volume slider follows the control panel at once and again in the completion.
    m_volumeView->setHidden(m_controllerPanel->isHidden());
}

void VLCMovieViewController::toggleControlsVisible()
{
    // Bringing the controls back marks the filter panel closed first, so the control panel shows
    // in its place.
    if (m_controlsHidden && !m_videoFiltersHidden)
        m_videoFiltersHidden = true;
    setControlsHidden(!m_controlsHidden, true);
}

bool VLCMovieViewController::isIdleTimerRunning() const
{
    return m_idleTimer && m_idleTimer->isActive();
}

void VLCMovieViewController::resetIdleTimer()
{
    // Created lazily, since viewWillDisappear and idleTimerExceeded delete it; each reset restarts
    // the four-second countdown.
    if (!m_idleTimer) {
        m_idleTimer = new QTimer(this);
        m_idleTimer->setSingleShot(true);
        connect(m_idleTimer, &QTimer::timeout, this, [this] { idleTimerExceeded(); });
    }
    m_idleTimer->start(4000);
}

void VLCMovieViewController::idleTimerExceeded()
{
    // deleteLater because this runs inside the timer's own timeout; clearing the pointer makes the
    // next reset build a new timer.
    m_idleTimer->deleteLater();
    m_idleTimer = nullptr;
    // Hides the controls only if shown; the flags below then keep both panels closed the next time
    // controls appear.
    if (!m_controlsHidden)
        toggleControlsVisible();
    m_videoFiltersHidden = true;
    m_playbackSpeedViewHidden = true;
    if (!m_scrubIndicatorView->isHidden())
        m_scrubIndicatorView->hide();
}

void VLCMovieViewController::toggleTimeDisplay()
{
    // The new text shows at the next time update from the player.
    m_displayRemainingTime = !m_displayRemainingTime;
    resetIdleTimer();
}

void VLCMovieViewController::playPause()
{
    if (!m_mediaPlayer)
        return;
    if (m_mediaPlayer->isPlaying())
        m_mediaPlayer->pause();
    else
        m_mediaPlayer->play();
}

void VLCMovieViewController::forward()
{
    if (m_mediaPlayer)
        m_mediaPlayer->jumpForward(kJumpSeconds);
}

void VLCMovieViewController::backward()
{
    if (m_mediaPlayer)
        m_mediaPlayer->jumpBackward(kJumpSeconds);
}

void VLCMovieViewController::volumeSliderAction()
{
    resetIdleTimer();
}

// The position slider.

void VLCMovieViewController::positionSliderAction()
{
    // Each change schedules a seek in 300 ms and clears m_positionSet, so the first timer to fire
    // seeks to the slider's latest value and later ones return early until another change.
    QTimer::singleShot(300, this, [this] { setPositionForReal(); });
    if (m_mediaPlayer)
        m_timeDisplay->setText(
            MediaTime(qint64(double(m_positionSlider->value()) * m_mediaPlayer->length())).stringValue());
    m_positionSet = false;
    resetIdleTimer();
}

void VLCMovieViewController::setPositionForReal()
{
    if (m_positionSet || !m_mediaPlayer)
        return;
    m_mediaPlayer->setPosition(m_positionSlider->value());
    m_positionSet = true;
    ++m_seeksSent;
}

void VLCMovieViewController::positionSliderTouchDown()
{
    updateScrubLabel();
    m_scrubIndicatorView->show();
}

void VLCMovieViewController::positionSliderTouchUp()
{
    m_scrubIndicatorView->hide();
}

void VLCMovieViewController::positionSliderDrag()
{
    updateScrubLabel();
}

void VLCMovieViewController::updateScrubLabel()
{
    // The speeds compared are the exact values set in viewDidLoad; any other, 0.1 included, reads
    // as fine.
    const float speed = m_positionSlider->scrubbingSpeed();
    const char* key = "PLAYBACK_SCRUB_FINE";
    if (speed == 1.0f)
        key = "PLAYBACK_SCRUB_HIGH";
    else if (speed == 0.5f)
        key = "PLAYBACK_SCRUB_HALF";
    else if (speed == 0.25f)
        key = "PLAYBACK_SCRUB_QUARTER";
    m_currentScrubSpeedLabel->setText(text(key));
    resetIdleTimer();
}

// Leaving and coming back, interruptions, remote control.

void VLCMovieViewController::applicationWillResignActive()
{
    // Without a player there is nothing to keep or pause.
    if (!m_mediaPlayer)
        return;
    if (UserDefaults::standard().boolForKey(kBackgroundAudioPlayback)) {
        // Sound goes on without the picture meanwhile.
        m_keptVideoTrack = m_mediaPlayer->currentVideoTrackIndex();
        m_mediaPlayer->setCurrentVideoTrackIndex(-1);
    } else {
        // Otherwise pauses and marks playback to resume on return.
        m_mediaPlayer->pause();
        m_shouldResumePlaying = true;
    }
}

void VLCMovieViewController::applicationDidBecomeActive()
{
    if (!m_mediaPlayer)
        return;
    // Resuming takes priority; each branch clears its own state, so a second activation does
    // nothing.
    if (m_shouldResumePlaying) {
        m_shouldResumePlaying = false;
        m_mediaPlayer->play();
    } else if (m_keptVideoTrack) {
        m_mediaPlayer->setCurrentVideoTrackIndex(*m_keptVideoTrack);
        m_keptVideoTrack.reset();
    }
}

void VLCMovieViewController::beginInterruption()
{
    // With background audio the interruption's end resumes playback; without it the player stays
    // paused.
    if (UserDefaults::standard().boolForKey(kBackgroundAudioPlayback))
        m_shouldResumePlaying = true;
    if (m_mediaPlayer)
        m_mediaPlayer->pause();
}

void VLCMovieViewController::endInterruption()
{
    if (m_shouldResumePlaying && m_mediaPlayer) {
        m_mediaPlayer->play();
        m_shouldResumePlaying = false;
    }
}

void VLCMovieViewController::remoteControlReceivedWithEvent(int subtype)
{
    if (!m_mediaPlayer)
        return;
    // Only play, pause and toggle are handled; other remote events are ignored.
    switch (subtype) {
    case RemoteControlPlay:
        m_mediaPlayer->play();
        break;
    case RemoteControlPause:
        m_mediaPlayer->pause();
        break;
    case RemoteControlTogglePlayPause:
        playPause();
        break;
    default:
        break;
    }
}

// External displays.

bool VLCMovieViewController::hasExternalDisplay() const
{
    // More than one screen counts as an external display; screen 1 is taken as the external one.
    return systemScreens().screens().size() > 1;
}

void VLCMovieViewController::showOnExternalDisplay()
{
    const QList<ScreenInfo> screens = systemScreens().screens();
    // Needs a second screen and no window already open there.
    if (screens.size() < 2 || m_externalWindow)
        return;
    const ScreenInfo external = screens.at(1);
    auto* window = new QWidget(nullptr, Qt::Window);
    // Not deleted on close; hideFromExternalDisplay or the destructor deletes the window.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->setGeometry(external.bounds);
    m_externalWindow = window;
    m_externalController = new VLCExternalDisplayController(this);
    QWidget* controllerView = m_externalController->view();
    controllerView->setParent(window);
    controllerView->setGeometry(QRect(QPoint(0, 0), external.bounds.size()));
    // Reparenting takes the movie view out of the root, so layoutControls stops sizing it.
    m_movieView->setParent(controllerView);
    m_movieView->setGeometry(QRect(QPoint(0, 0), external.bounds.size()));
    m_movieView->show();
    m_playingExternallyView->show();
    // Without a screen object the window keeps only the geometry set above.
    if (external.screen)
        window->setScreen(external.screen);
    window->show();
}

void VLCMovieViewController::hideFromExternalDisplay()
{
    if (!m_externalWindow)
        return;
    QWidget* root = view();
    m_movieView->setParent(root);
    // Lowered so the picture lies beneath all the controls again, as at load.
    m_movieView->lower();
    m_movieView->setGeometry(root->rect());
    m_movieView->show();
    m_playingExternallyView->hide();
    m_externalWindow->hide();
    // The pointer is nulled so a second call returns early, and showOnExternalDisplay may open a
    // new window.
    m_externalWindow->deleteLater();
    m_externalWindow = nullptr;
    if (m_externalController)
        m_externalController->deleteLater();
}

// Tracks.

ActionSheet* VLCMovieViewController::trackMenu(const QString& titleKey, const QStringList& names,
    const QList<int>& ids, int current, QPushButton* anchor)
{
    // Lists each name with a check mark before the one whose id matches current, then Cancel last;
    // the click handler reads a button index as a position in the same id list.
    auto* sheet
        = new ActionSheet(Localization::localizedString(titleKey), this, QString(), QString(), {}, this);
    for (int i = 0; i < names.size(); ++i) {
        // Names beyond the id list get no mark.
        const QString mark = (i < ids.size() && ids.at(i) == current) ? QStringLiteral("✓") : QString();
        sheet->addButtonWithTitle(QStringLiteral("%1 %2").arg(mark, names.at(i)));
    }
    sheet->addButtonWithTitle(text("BUTTON_CANCEL"));
    // Cancel is the last button, one past the last name.
    sheet->setCancelButtonIndex(sheet->numberOfButtons() - 1);
    sheet->showInView(anchor);
    return sheet;
}

void VLCMovieViewController::switchAudioTrack()
{
    if (!m_mediaPlayer)
        return;
    m_audiotrackActionSheet = trackMenu(QStringLiteral("CHOOSE_AUDIO_TRACK"),
        m_mediaPlayer->audioTrackNames(), m_mediaPlayer->audioTrackIndexes(),
        m_mediaPlayer->currentAudioTrackIndex(), m_audioSwitcherButton);
}

void VLCMovieViewController::switchSubtitleTrack()
{
    if (!m_mediaPlayer)
        return;
    const QStringList names = m_mediaPlayer->videoSubTitlesNames();
    // With one name or none there is nothing to choose.
    if (names.size() <= 1)
        return;
    m_subtitleActionSheet
        = trackMenu(QStringLiteral("CHOOSE_SUBTITLE_TRACK"), names, m_mediaPlayer->videoSubTitlesIndexes(),
            m_mediaPlayer->currentVideoSubTitleIndex(), m_subtitleSwitcherButton);
}

void VLCMovieViewController::actionSheetClickedButtonAtIndex(ActionSheet* actionSheet, int buttonIndex)
{
    // Cancel or a missing player does nothing; the sheet is matched by pointer to tell audio from
    // subtitles.
    if (buttonIndex == actionSheet->cancelButtonIndex() || !m_mediaPlayer)
        return;
    if (actionSheet == m_subtitleActionSheet) {
        const QList<int> ids = m_mediaPlayer->videoSubTitlesIndexes();
        // An index past the id list is ignored.
        if (buttonIndex < ids.size())
            m_mediaPlayer->setCurrentVideoSubTitleIndex(ids.at(buttonIndex));
    } else if (actionSheet == m_audiotrackActionSheet) {
        const QList<int> ids = m_mediaPlayer->audioTrackIndexes();
        if (buttonIndex < ids.size())
            m_mediaPlayer->setCurrentAudioTrackIndex(ids.at(buttonIndex));
    }
}

// Aspect ratio, crop, filters and speed.

std::optional<QString> VLCMovieViewController::cropForScreenSize(const QSizeF& size)
{
    // A size with a zero or negative side gives no crop and avoids dividing by zero.
    if (size.isEmpty())
        return std::nullopt;
    const float r = float(size.width()) / float(size.height());
    // Upright device shapes, compared exactly.
    if (r == 320.0f / 568.0f)
        return QStringLiteral("16:9");
    if (r == 2.0f / 3.0f)
        return QStringLiteral("16:10");
    if (r == 3.0f / 4.0f)
        return QStringLiteral("4:3");
    if (r == 9.0f / 16.0f)
        return QStringLiteral("16:9");
    // Landscape desktop shapes, within 1 %.
    const std::pair<float, const char*> landscape[]
        = {{16.0f / 9.0f, "16:9"}, {16.0f / 10.0f, "16:10"}, {4.0f / 3.0f, "4:3"}, {568.0f / 320.0f, "16:9"}};
    for (const auto& [shape, crop] : landscape) {
        // Landscape within 1 % of the shape: 1920x1080 gives 1.778 and 16:9, 1440x900 gives 1.6
        // and 16:10.
        if (std::abs(r - shape) <= shape * 0.01f)
            return QString::fromLatin1(crop);
    }
    return std::nullopt;
}

void VLCMovieViewController::videoDimensionAction(QObject* sender)
{
    // The speed button toggles its panel, closing the filter panel first, and works without a
    // player.
    if (sender == m_playbackSpeedButton) {
        if (!m_videoFiltersHidden) {
            m_videoFiltersHidden = true;
            m_videoFilterView->hide();
        }
        m_playbackSpeedView->setHidden(!m_playbackSpeedView->isHidden());
        m_playbackSpeedViewHidden = m_playbackSpeedView->isHidden();
        resetIdleTimer();
        return;
    }
    if (sender != m_aspectRatioButton || !m_mediaPlayer)
        return;
    // Steps through m_aspectRatios; after FILL_TO_SCREEN at index 5 the next tap wraps to 0 with
    // the default ratio and no crop.
    const unsigned next = m_currentAspectRatioMask + 1;
    if (next >= unsigned(m_aspectRatios.size())) {
        m_mediaPlayer->setVideoAspectRatio(QString());
        m_mediaPlayer->setVideoCropGeometry(QString());
        m_currentAspectRatioMask = 0;
        // %@ in the localized text is replaced by the ratio's name.
        m_statusLabel->showStatusMessage(text("AR_CHANGED").replace(QStringLiteral("%@"), text("DEFAULT")));
        return;
    }
    m_currentAspectRatioMask = next;
    const QString ratio = m_aspectRatios.at(int(next));
    if (ratio == QLatin1String("FILL_TO_SCREEN")) {
        const QList<ScreenInfo> screens = systemScreens().screens();
        // Crops to the external screen if there is one, else to the screen showing this view.
        const ScreenInfo target = screens.size() > 1 ? screens.at(1) : systemScreens().screenShowing(view());
        if (const std::optional<QString> crop = cropForScreenSize(target.bounds.size()))
            m_mediaPlayer->setVideoCropGeometry(*crop);
        else
            qCInfo(lcMedia, "unknown screen format %f, can't crop",
                target.bounds.height() ? double(target.bounds.width()) / target.bounds.height() : 0.0);
        m_statusLabel->showStatusMessage(text("FILL_TO_SCREEN"));
        return;
    }
    // A named ratio clears any crop left by FILL_TO_SCREEN.
    m_mediaPlayer->setVideoCropGeometry(QString());
    m_mediaPlayer->setVideoAspectRatio(ratio);
    m_statusLabel->showStatusMessage(text("AR_CHANGED").replace(QStringLiteral("%@"), ratio));
}

void VLCMovieViewController::videoFilterToggle()
{
    // The filter and speed panels never show together: opening either closes the other.
    if (!m_playbackSpeedViewHidden) {
        m_playbackSpeedViewHidden = true;
        m_playbackSpeedView->hide();
    }
    // On a phone the control panel and volume slider make way for the filter panel.
    if (Device::isPhone() && !m_controlsHidden) {
        m_controllerPanel->hide();
        m_volumeView->hide();
        m_controlsHidden = true;
    }
    // Toggles, then reads the flag back from the panel.
    m_videoFilterView->setHidden(!m_videoFiltersHidden);
    m_videoFiltersHidden = m_videoFilterView->isHidden();
}

void VLCMovieViewController::videoFilterSliderAction(QObject* sender)
{
    // Slider values go to the player as they are, hue truncated to an int.
    MediaPlayer* player = m_mediaPlayer;
    if (sender == m_hueSlider) {
        if (player)
            player->setHue(int(m_hueSlider->value()));
    } else if (sender == m_contrastSlider) {
        if (player)
            player->setContrast(m_contrastSlider->value());
    } else if (sender == m_brightnessSlider) {
        // No screen brightness to set: the picture's brightness it is.
        if (player)
            player->setBrightness(m_brightnessSlider->value());
    } else if (sender == m_saturationSlider) {
        if (player)
            player->setSaturation(m_saturationSlider->value());
    } else if (sender == m_gammaSlider) {
        if (player)
            player->setGamma(m_gammaSlider->value());
    } else if (sender == m_resetVideoFilterButton) {
        // Reset puts every slider back to its start value and sets the player to match directly.
        m_hueSlider->setValue(0);
        m_contrastSlider->setValue(1.0f);
        m_brightnessSlider->setValue(1.0f);
        m_saturationSlider->setValue(1.0f);
        m_gammaSlider->setValue(1.0f);
        if (player) {
            player->setHue(0);
            player->setContrast(1.0f);
            player->setBrightness(1.0f);
            player->setSaturation(1.0f);
            player->setGamma(1.0f);
        }
    } else {
        qCInfo(lcMedia) << "unknown sender for videoFilterSliderAction";
    }
    resetIdleTimer();
}

void VLCMovieViewController::playbackSpeedSliderAction(Slider* slider)
{
    // Step s gives rate 2^(s/17): 17 gives 2.0 and -17 gives 0.5. The rate is compared as
    // 1000/rate, so a step giving the same rate again sends nothing to the player.
    const double rate = std::pow(2.0, double(slider->value()) / 17.0);
    const float comparable = float(1000.0 / rate);
    if (comparable != m_currentPlaybackRate) {
        if (m_mediaPlayer)
            m_mediaPlayer->setRate(float(rate));
        m_currentPlaybackRate = comparable;
    }
    updatePlaybackSpeedIndicator();
    resetIdleTimer();
}

void VLCMovieViewController::updatePlaybackSpeedIndicator()
{
    const double rate = std::pow(2.0, double(m_playbackSpeedSlider->value()) / 17.0);
    // Two decimals: step 8 shows 1.39x.
    m_playbackSpeedIndicator->setText(QString::asprintf("%.2fx", rate));
}

float VLCMovieViewController::playbackSpeed()
{
    // Inverse of the slider mapping: 17·log2(rate), rounded half away from zero and clamped to
    // ±34; rate 1.5 gives 9.94 and step 10, and no player reads as rate 1 and step 0.
    const double rate = m_mediaPlayer ? m_mediaPlayer->rate() : 1.0;
    double x = 17.0 * std::log(rate) / 0.6931471805599453;
    x = std::trunc(x > 0 ? x + 0.5 : x - 0.5);
    m_currentPlaybackRate = std::clamp(float(x), -34.0f, 34.0f);
    return m_currentPlaybackRate;
}

// Gestures.

void VLCMovieViewController::handlePinchGesture(double velocity)
{
    // Only a closing pinch, with negative velocity, leaves the screen.
    if (velocity < 0)
        closePlayback();
}

void VLCMovieViewController::horizontalSwipePercentage(float percentage, QWidget*)
{
    // A swipe across the full width moves by the whole length: position 0.4 and a swipe of 30 %
    // seek to 0.7, kept within 0 to 1; a tap (0) is ignored.
    if (percentage != 0.0f && m_mediaPlayer)
        m_mediaPlayer->setPosition(std::clamp(m_mediaPlayer->position() + percentage, 0.0f, 1.0f));
}

void VLCMovieViewController::verticalSwipePercentage(float percentage, QWidget*, bool half)
{
    if (percentage == 0.0f)
        return;
    // Only half-flagged swipes change brightness; the other kind is only logged.
    if (!half) {
        qCInfo(lcMedia) << "volume setting through swipe not implemented";
        return;
    }
    // The swipe fraction is added to the 0 to 2 brightness: 1.0 plus 0.25 gives 1.25 for both
    // slider and player.
    const float brightness = m_brightnessSlider->value() + percentage;
    m_brightnessSlider->setValue(brightness);
    if (m_mediaPlayer)
        m_mediaPlayer->setBrightness(brightness);
}

void VLCMovieViewController::motionEnded()
{
    // Reached through Ctrl+Shift+B in the event filter.
    VLCBugreporter::sharedInstance().handleBugreportRequest();
}
