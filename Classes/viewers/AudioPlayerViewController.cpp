/*
 * Plays a document's sound file and records over it, keeping the earlier take under a hidden name
 * until the user saves or discards. setDocument makes the recorder and gives back any hidden copy
 * left by an earlier run. loadView builds the widgets, and loadAudio puts a MediaPlayer on the
 * file. Play and Record each toggle, and one QTimer drives the display ticks of either.
 * m_position, m_duration and m_seekWhenPlaying hold the chosen place while the player cannot take
 * it yet. Before a recording, keepHiddenCopy renames the take aside. Discard swaps it back with
 * restoreHiddenCopy, while Save and leaving remove it with dropHiddenCopy.
 */
#include "AudioPlayerViewController.h"

#include <QDir>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QShortcut>
#include <QTimer>

#include "AudioRecorder.h"
#include "DocumentBackMenu.h"
#include "core/Localization.h"
#include "core/SoundDocument.h"
#include "core_ui/FilePropertyViewController.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/HiddenTemporary.h"
#include "foundation/ReplacingFile.h"
#include "media/AudioFile.h"
#include "media/Media.h"
#include "media/MediaPlayer.h"
#include "ui/AlertView.h"
#include "ui/Alpha.h"
#include "ui/BarButtonItem.h"
#include "ui/Image.h"
#include "ui/NavigationItem.h"
#include "ui/SegmentedControl.h"
#include "ui/Slider.h"

namespace {

// Only warnings and worse show by default, so the qCDebug lines stay silent unless the category is
// enabled.
Q_LOGGING_CATEGORY(lcAudioScreen, "folivant.audio.screen", QtWarningMsg)

constexpr int kButtonSize = 96;
constexpr int kMargin = 20;
constexpr int kControlsHeight = 194; // the name down to the volume slider
constexpr int kPlayerTickMs = 10;
constexpr int kRecorderTickMs = 1000;
// Used only when the recorder reports no hardware rate while an empty file is written.
constexpr int kDefaultRecordingRate = 44100;
// The take being recorded over is kept as ".<name>.recording" beside it.
const QString kHiddenCopyPrefix = QStringLiteral(".");
const QString kHiddenCopySuffix = QStringLiteral(".recording");

QLabel* makeLabel(QWidget* parent, Qt::Alignment alignment)
{
    auto* label = new QLabel(parent);
    label->setAlignment(alignment);
    return label;
}

} // namespace

// The back button opens the Save, Save As and Discard menu through backClicked.
AudioPlayerViewController::AudioPlayerViewController(
    std::shared_ptr<Document> document, const QString& layoutName, QObject* parent)
    : DocumentViewController(std::move(document), parent)
    , m_layoutName(layoutName)
{
    m_backButton = placeFileButton([this] { backClicked(); });
    // The base took the document before this screen was complete; take it
    // again for the recorder.
    if (this->document())
        setDocument(this->document());
}

// The player's delegate is cleared before stop, so the stop is not reported back to a screen being
// torn down.
AudioPlayerViewController::~AudioPlayerViewController()
{
    if (platform::AudioSession::shared().delegate() == this)
        platform::AudioSession::shared().setDelegate(nullptr);
    stopTimer();
    stopRecorderForLeaving();
    if (m_audioPlayer) {
        m_audioPlayer->setDelegate(nullptr);
        m_audioPlayer->stop();
    }
    // Leaving without the menu keeps what was recorded.
    dropHiddenCopy();
}

// Every document change drops the old recorder and clears both hidden-copy flags, so no state
// carries over from the previous file. A hidden copy left by an earlier run is given back before
// the recorder is made on the file. The failure handler holds a QPointer, so a failure reported
// after the screen is gone does nothing.
void AudioPlayerViewController::setDocument(std::shared_ptr<Document> document)
{
    DocumentViewController::setDocument(document);
    m_recorder.reset();
    m_hiddenCopyDecided = false;
    m_hasHiddenCopy = false;
    if (!document)
        return;
    giveBackLeftHiddenCopy();
    m_recorder = std::make_unique<AudioRecorder>(document->fileURL());
    QPointer<AudioPlayerViewController> self(this);
    m_recorder->setFailureHandler([self](const QString& reason) {
        if (self)
            self->recordingStoppedByFailure(reason);
    });
}

std::shared_ptr<SoundDocument> AudioPlayerViewController::soundDocument() const
{
    return std::dynamic_pointer_cast<SoundDocument>(document());
}

QString AudioPlayerViewController::hiddenCopyPath() const
{
    return document() ? hiddenCopyPathFor(document()->filePath()) : QString();
}

// For a take /a/Song.wav this gives /a/.Song.wav.recording, the name giveBackLeftHiddenCopies
// later matches and splits.
QString AudioPlayerViewController::hiddenCopyPathFor(const QString& takePath)
{
    return Document::companionPath(
        takePath, kHiddenCopyPrefix + QStringLiteral("%@") + kHiddenCopySuffix, true);
}

QIcon AudioPlayerViewController::buttonImage(const QString& name)
{
    return platform::Image::icon(name);
}

void AudioPlayerViewController::loadView()
{
    DocumentViewController::loadView();
    installEditorKeys(m_backButton);
    QWidget* root = viewIfLoaded();
    root->setObjectName(QStringLiteral("AudioPlayerView"));

    m_songNameLabel = makeLabel(root, Qt::AlignCenter);
    QFont songFont = m_songNameLabel->font();
    songFont.setBold(true);
    m_songNameLabel->setFont(songFont);

    // Segment 0 is WAV and 1 is CAF, the indexes that selectDocumentsForm sets and saveAsClicked
    // reads.
    m_audioTypeSelector = new platform::SegmentedControl(root);
    m_audioTypeSelector->insertSegmentWithTitle(QStringLiteral("WAV"), 0);
    m_audioTypeSelector->insertSegmentWithTitle(QStringLiteral("CAF"), 1);
    connect(m_audioTypeSelector, &platform::SegmentedControl::valueChanged, this,
        [this] { handleAudioTpyeChange(); });

    m_scrubSlider = new platform::Slider(root);
    // touchDown stops the ticks moving the slider under the finger, and touchUp performs the seek.
    connect(m_scrubSlider, &platform::Slider::touchDown, this, [this] { handleScrubberTouchDown(); });
    connect(m_scrubSlider, &platform::Slider::touchUp, this, [this] { handleScrub(); });

    m_startTimeLabel = makeLabel(root, Qt::AlignLeft | Qt::AlignVCenter);
    m_startTimeLabel->setText(QStringLiteral("00:00"));
    m_currentTimeLabel = makeLabel(root, Qt::AlignCenter);
    m_endTimeLabel = makeLabel(root, Qt::AlignRight | Qt::AlignVCenter);

    m_volumeSlider = new platform::Slider(root);
    m_volumeSlider->setValue(1.0f);
    connect(m_volumeSlider, &platform::Slider::valueChanged, this, [this] { handleVolumeChange(); });

    const auto makeButton = [root](const QString& image, const char* name) {
        auto* button = new QPushButton(root);
        button->setToolTip(Localization::localizedString(QLatin1String(name)));
        button->setFlat(true);
        button->setIcon(buttonImage(image));
        button->setIconSize(QSize(kButtonSize, kButtonSize));
        button->setFixedSize(kButtonSize, kButtonSize);
        // The screen keeps the keyboard (Space) when a button turns off.
        button->setFocusPolicy(Qt::NoFocus);
        button->setStyleSheet(QStringLiteral("QPushButton { border: none; background: transparent; }"));
        return button;
    };
    m_recordButton = makeButton(QStringLiteral("Record.png"), "Record");
    connect(m_recordButton, &QPushButton::clicked, this, [this] { handleRecordTapped(); });
    m_playPauseButton = makeButton(QStringLiteral("Play.png"), "Play/Pause");
    connect(m_playPauseButton, &QPushButton::clicked, this, [this] { handlePlayPauseTapped(); });

    // The filter only watches the root's resizes to lay the widgets out again.
    root->installEventFilter(this);
    // Space plays and pauses while the screen is shown, wherever the focus
    // is in the window (a focused button would take it as its own click,
    // and a button turned off leaves the focus nowhere).
    auto* space = new QShortcut(QKeySequence(Qt::Key_Space), root);
    space->setContext(Qt::WindowShortcut);
    connect(space, &QShortcut::activated, this, [this] {
        // Space does nothing while Play is off, which is the case during a recording or for a file
        // with no known length.
        if (m_playPauseButton->isEnabled())
            handlePlayPauseTapped();
    });
    layoutSubviews();
}

// The session delegate is set before loadAudio, and the format segment is chosen from the file's
// type before the audio loads.
void AudioPlayerViewController::viewDidLoad()
{
    m_recording = false;
    setupAudioSession();
    m_userIsScrubbing = false;
    selectDocumentsForm();
    loadAudio();
}

void AudioPlayerViewController::selectDocumentsForm()
{
    // A CAF file selects segment 1, and any other type selects segment 0.
    if (document() && m_audioTypeSelector)
        m_audioTypeSelector->setSelectedSegmentIndex(
            platform::AudioFile::typeForPath(document()->filePath()) == platform::AudioFile::Type::Caf ? 1
                                                                                                       : 0);
}

void AudioPlayerViewController::viewWillAppear(bool)
{
    layoutSubviews();
}

void AudioPlayerViewController::viewDidAppear(bool)
{
    if (!document())
        return;
    m_songNameLabel->setText(document()->localizedName());
    setTitle(document()->localizedName());
}

// Every event is passed on to the base after the resize check.
bool AudioPlayerViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == viewIfLoaded() && event->type() == QEvent::Resize)
        layoutSubviews();
    return DocumentViewController::eventFilter(watched, event);
}

void AudioPlayerViewController::refresh()
{
    if (document())
        setTitle(document()->localizedName());
}

// loadAudio writes to the widgets, so it runs only after the view is loaded.
void AudioPlayerViewController::documentDidChange()
{
    refresh();
    if (isViewLoaded()) {
        selectDocumentsForm();
        loadAudio();
    }
}

void AudioPlayerViewController::layoutSubviews()
{
    QWidget* root = viewIfLoaded();
    // Returns when called before loadView has made the widgets.
    if (!root || !m_recordButton)
        return;
    const int width = root->width();
    const int height = root->height();
    const QWidget* window = root->window();
    // Orientation comes from the window's shape, not the root's.
    const bool portrait = window->height() > window->width();
    // The controls fill the screen's width (left of the buttons in
    // landscape), and the whole stands in the middle of the screen's height.
    int controlsWidth = width - 2 * kMargin;
    // Portrait example at 400×800: controlsWidth = 360, top = max(20, (800−194−96−20)/2) = 245,
    // and the buttons sit at min(459, 684) = 459, Record at x 84 and Play at x 220.
    int top = std::max(kMargin, (height - kControlsHeight - kButtonSize - kMargin) / 2);
    if (portrait) {
        const int buttonsTop = std::min(top + kControlsHeight + kMargin, height - kButtonSize - kMargin);
        m_recordButton->move(width / 2 - kButtonSize - kMargin, buttonsTop);
        m_playPauseButton->move(width / 2 + kMargin, buttonsTop);
    } else {
        // Landscape example at 800×400: controlsWidth = 800−80−96 = 624 and top = max(20, 103) =
        // 103. The buttons take column x 684, Record at y 94 and Play at y 210.
        controlsWidth = width - 4 * kMargin - kButtonSize;
        top = std::max(kMargin, (height - kControlsHeight) / 2);
        const int buttonsX = width - kMargin - kButtonSize;
        m_recordButton->move(buttonsX, height / 2 - kButtonSize - kMargin / 2);
        m_playPauseButton->move(buttonsX, height / 2 + kMargin / 2);
    }
    // The offsets stack the name, selector, scrubber, time labels and volume slider, and the
    // slider ends at top + 194, which is kControlsHeight.
    m_songNameLabel->setGeometry(kMargin, top, controlsWidth, 30);
    m_audioTypeSelector->setGeometry(kMargin, top + 40, std::min(controlsWidth, 200), 30);
    m_scrubSlider->setGeometry(kMargin, top + 90, controlsWidth, 30);
    m_startTimeLabel->setGeometry(kMargin, top + 124, 80, 20);
    m_currentTimeLabel->setGeometry(kMargin + controlsWidth / 2 - 40, top + 124, 80, 20);
    m_endTimeLabel->setGeometry(kMargin + controlsWidth - 80, top + 124, 80, 20);
    m_volumeSlider->setGeometry(kMargin, top + 164, controlsWidth, 30);
}

void AudioPlayerViewController::setupAudioSession()
{
    platform::AudioSession::shared().setDelegate(this);
}

// Each load starts from a clean state: no pending seek, position 0 and duration 0.
void AudioPlayerViewController::loadAudio()
{
    if (m_audioPlayer) {
        m_audioPlayer->setDelegate(nullptr);
        m_audioPlayer->stop();
        delete m_audioPlayer;
    }
    m_loadedPath.clear();
    m_seekWhenPlaying = false;
    m_position = 0.0;
    m_duration = 0.0;
    const std::shared_ptr<Document> doc = document();
    // The document's own file, sized by libsndfile; one it cannot size (an
    // ALAC CAF, a streamed WAVE without sizes) by the engine. A file neither
    // can size leaves Play off.
    const std::optional<platform::AudioFile::Info> info
        = doc ? platform::AudioFile::readInfo(doc->filePath()) : std::nullopt;
    // A file is sized only when libsndfile reports both frames and a sample rate above zero.
    const bool sized = info && info->frames > 0 && info->sampleRate > 0;
    // A player is made when the file can be read or has bytes, even if its length is not known
    // yet.
    if (doc && (info || QFileInfo(doc->filePath()).size() > 0)) {
        m_audioPlayer = new platform::MediaPlayer(this);
        m_audioPlayer->setMedia(platform::Media::mediaWithURL(doc->fileURL()));
        m_audioPlayer->setDelegate(this);
        setupAudioSession();
        m_loadedPath = doc->filePath();
        if (sized) {
            m_duration = info->duration();
        } else {
            platform::MediaPlayer* player = m_audioPlayer;
            // The length arrives later. A report from an older player or one of zero or less is
            // ignored. For example, 90500 ms gives m_duration 90.5, a label for 90 s, and Play
            // turned on.
            connect(player, &platform::MediaPlayer::lengthRead, this, [this, player](qint64 milliseconds) {
                if (player != m_audioPlayer || milliseconds <= 0)
                    return;
                m_duration = milliseconds / 1000.0;
                m_endTimeLabel->setText(m_minutesSecondsFormatter.stringForSeconds(qint64(m_duration)));
                m_playPauseButton->setEnabled(true);
            });
            player->readLength();
        }
        qCDebug(lcAudioScreen, "%f", m_duration);
    }
    m_endTimeLabel->setText(m_minutesSecondsFormatter.stringForSeconds(qint64(m_duration)));
    // An unsized file keeps Play off here until lengthRead turns it on.
    m_playPauseButton->setEnabled(sized);
    m_songNameLabel->setText(doc ? doc->localizedName() : QString());
    m_scrubSlider->setValue(0.0f);
    m_currentTimeLabel->setText(m_minutesSecondsFormatter.stringForSeconds(0));
    // Applies the volume slider's current setting to the new player.
    handleVolumeChange();
}

// The player's own time is used only while it is playing or paused and no seek is pending. A
// pending seek means the player has not jumped yet, so the stored m_position is the true place.
double AudioPlayerViewController::currentTime() const
{
    if (m_audioPlayer && !m_seekWhenPlaying) {
        const platform::MediaPlayerState state = m_audioPlayer->state();
        if (state == platform::MediaPlayerState::Playing || state == platform::MediaPlayerState::Paused)
            return m_audioPlayer->time().intValue() / 1000.0;
    }
    return m_position;
}

void AudioPlayerViewController::seekTo(double seconds)
{
    // The position is clamped to the length, so with a duration of 120 a seek to 150 gives 120,
    // and with no known length every seek gives 0.
    m_position = std::clamp(seconds, 0.0, m_duration);
    if (!m_audioPlayer || m_duration <= 0)
        return;
    const platform::MediaPlayerState state = m_audioPlayer->state();
    // A running player jumps at once, for example 30 s of 120 is position 0.25. Otherwise the jump
    // waits until the player reports Playing.
    if (state == platform::MediaPlayerState::Playing || state == platform::MediaPlayerState::Paused)
        m_audioPlayer->setPosition(float(m_position / m_duration));
    else
        m_seekWhenPlaying = m_position > 0;
}

void AudioPlayerViewController::stopTimer()
{
    delete m_audioDisplayUpdateTimer;
}

// Starting a timer first ends the current one, so at most one ticks. Playback ticks every 10 ms,
// while recording ticks every 1000 ms.
void AudioPlayerViewController::startDisplayTimer(int milliseconds, void (AudioPlayerViewController::*step)())
{
    stopTimer();
    m_audioDisplayUpdateTimer = new QTimer(this);
    connect(m_audioDisplayUpdateTimer, &QTimer::timeout, this, step);
    m_audioDisplayUpdateTimer->start(milliseconds);
}

void AudioPlayerViewController::handlePlayPauseTapped()
{
    if (m_playing)
        pausePlaying();
    else
        startPlaying();
}

void AudioPlayerViewController::handleRecordTapped()
{
    if (m_recording)
        stopRecording();
    else
        startRecording();
}

void AudioPlayerViewController::handleScrubberTouchDown()
{
    m_userIsScrubbing = true;
}

// The slider holds a fraction of the length, so 0.5 of a 120 s take seeks to 60 s.
void AudioPlayerViewController::handleScrub()
{
    seekTo(m_scrubSlider->value() * m_duration);
    m_userIsScrubbing = false;
    // While paused no tick shows the new place: the label follows the seek.
    if (!m_playing && !m_recording)
        m_currentTimeLabel->setText(m_minutesSecondsFormatter.stringForSeconds(qint64(m_position)));
}

void AudioPlayerViewController::handleVolumeChange()
{
    // The slider's 0–1 value becomes a rounded percentage, so 0.754 gives 75.
    if (m_audioPlayer)
        m_audioPlayer->setAudioVolume(int(std::lround(m_volumeSlider->value() * 100)));
}

void AudioPlayerViewController::startPlaying()
{
    // The audio is reloaded when there is no player or when the document's file path has changed
    // since the last load.
    if (!m_audioPlayer || !document() || m_loadedPath != document()->filePath())
        loadAudio();
    if (!m_audioPlayer)
        return;
    // A paused player goes on where it stopped; a stopped one starts and then
    // jumps to the position chosen meanwhile.
    if (m_audioPlayer->state() != platform::MediaPlayerState::Paused)
        m_seekWhenPlaying = m_position > 0;
    m_audioPlayer->play();
    m_playing = true;

    // Recording and format changes are off while playing, and pausePlaying turns them back on.
    m_recordButton->setEnabled(false);
    m_audioTypeSelector->setEnabled(false);
    platform::Alpha::set(m_audioTypeSelector, 0.7);
    m_playPauseButton->setIcon(buttonImage(QStringLiteral("Pause.png")));
    startDisplayTimer(kPlayerTickMs, &AudioPlayerViewController::updatePlayerDisplay);
}

// The time label follows every tick, but the slider is left alone while the user drags it.
void AudioPlayerViewController::updatePlayerDisplay()
{
    const double time = currentTime();
    m_currentTimeLabel->setText(m_minutesSecondsFormatter.stringForSeconds(qint64(time)));
    if (m_userIsScrubbing)
        return;
    qCDebug(lcAudioScreen) << (m_audioPlayer && m_audioPlayer->isPlaying() ? "YES" : "NO");
    m_scrubSlider->setValue(m_duration > 0 ? float(time / m_duration) : 0.0f);
}

// Saves the player's place into m_position before pausing, so the scrubber and a later start
// continue from it. It is also called when nothing is playing, for interruptions, route changes
// and the end of a take, so it pauses only a player that is actually playing.
void AudioPlayerViewController::pausePlaying()
{
    if (m_audioPlayer) {
        m_position = currentTime();
        if (m_audioPlayer->isPlaying())
            m_audioPlayer->pause();
    }
    m_playing = false;
    m_recordButton->setEnabled(true);
    m_audioTypeSelector->setEnabled(true);
    platform::Alpha::set(m_audioTypeSelector, 1.0);
    m_playPauseButton->setIcon(buttonImage(QStringLiteral("Play.png")));
    stopTimer();
}

// Reports from a player other than the current one are ignored. Reaching Playing applies a pending
// seek. A stop or an error while the screen counts as playing is treated as the end of the take.
void AudioPlayerViewController::mediaPlayerStateChanged(platform::MediaPlayer* player)
{
    if (player != m_audioPlayer)
        return;
    switch (player->state()) {
    case platform::MediaPlayerState::Playing:
        if (m_seekWhenPlaying && m_duration > 0) {
            m_seekWhenPlaying = false;
            player->setPosition(float(m_position / m_duration));
        }
        break;
    case platform::MediaPlayerState::Stopped:
    case platform::MediaPlayerState::Error:
        if (m_playing)
            audioPlayerDidFinishPlaying();
        break;
    default:
        break;
    }
}

void AudioPlayerViewController::audioPlayerDidFinishPlaying()
{
    // The pending seek is cleared first, so pausePlaying reads the player's time. Position 0 is
    // then set and shown.
    m_seekWhenPlaying = false;
    pausePlaying();
    // Ready to play again from the start.
    m_position = 0.0;
    updatePlayerDisplay();
}

// The decision is made once per recording and runs again only after restoreHiddenCopy or
// dropHiddenCopy clears it. With no document, or a file that is empty or missing (size 0), nothing
// is renamed and the result is true. reason is written only on failure.
bool AudioPlayerViewController::keepHiddenCopy(QString* reason)
{
    if (m_hiddenCopyDecided || !document())
        return true;
    const QString path = document()->filePath();
    if (QFileInfo(path).size() <= 0) {
        m_hiddenCopyDecided = true; // no take to lose
        return true;
    }
    // The take itself moves to the hidden name, and the recorder makes a new
    // file: a rename, whatever the take's length, with no room needed for a
    // copy. It never replaces a file of that name.
    platform::Error error;
    if (!platform::FileManager::moveItem(path, hiddenCopyPath(), &error)) {
        *reason = error.description;
        return false;
    }
    m_hiddenCopyDecided = true;
    m_hasHiddenCopy = true;
    return true;
}

// Needs a document, which setDocument has checked just before.
void AudioPlayerViewController::giveBackLeftHiddenCopy()
{
    // The take given back is this screen's own doing, not another program's
    // change to the file it opened.
    if (giveBackLeftHiddenCopy(document()->filePath()))
        document()->forgetOutsideChanges();
}

// Example: sub/.Song.wav.recording gives the take name Song.wav, which is put back as
// sub/Song.wav. Names no longer than prefix plus suffix, such as ".recording", are skipped.
void AudioPlayerViewController::giveBackLeftHiddenCopies(const QString& folder)
{
    for (const QString& relative : platform::FileManager::subpathsOfDirectory(folder)) {
        const QString name = QFileInfo(relative).fileName();
        if (name.size() <= kHiddenCopyPrefix.size() + kHiddenCopySuffix.size()
            || !name.startsWith(kHiddenCopyPrefix) || !name.endsWith(kHiddenCopySuffix))
            continue;
        const QString takeName = name.mid(
            kHiddenCopyPrefix.size(), name.size() - kHiddenCopyPrefix.size() - kHiddenCopySuffix.size());
        giveBackLeftHiddenCopy(QFileInfo(QDir(folder).filePath(relative)).dir().filePath(takeName));
    }
}

// Returns true only once the hidden copy is back under the take's name. With no hidden copy, or a
// folder under that name, it returns false.
bool AudioPlayerViewController::giveBackLeftHiddenCopy(const QString& path)
{
    const QString copy = hiddenCopyPathFor(path);
    bool isFolder = false;
    if (!platform::FileManager::fileExists(copy, &isFolder) || isFolder)
        return false;
    const QFileInfo take(path);
    // What was being recorded over the take stays beside it, under a name
    // the user sees; an empty one is nothing to keep.
    if (take.exists() && take.size() == 0)
        platform::FileManager::removeItem(path);
    if (platform::FileManager::fileExists(path)) {
        const QString stem = take.completeBaseName() + QStringLiteral(" (interrupted recording)");
        QString aside;
        // For Song.wav this tries "Song (interrupted recording).wav", then "… 2.wav", and so on up
        // to 999, taking the first name the move accepts.
        for (int number = 1; number < 1000 && aside.isEmpty(); ++number) {
            const QString name = number == 1 ? stem : QStringLiteral("%1 %2").arg(stem).arg(number);
            const QString candidate = take.dir().filePath(
                take.suffix().isEmpty() ? name : name + QLatin1Char('.') + take.suffix());
            if (platform::FileManager::moveItem(path, candidate))
                aside = candidate;
        }
        if (aside.isEmpty())
            return false; // the copy stays hidden rather than replace anything
    }
    platform::Error error;
    if (!platform::FileManager::moveItem(copy, path, &error)) {
        qCWarning(lcAudioScreen).noquote() << "the kept recording was not given back:" << error.description;
        return false;
    }
    return true;
}

// Reached from the recorder's failure handler. stopRecording keeps the hidden copy, so the partial
// recording stays as the file.
void AudioPlayerViewController::recordingStoppedByFailure(const QString& reason)
{
    if (m_recording)
        stopRecording();
    showRecordingFailed(
        QStringLiteral("The recording stopped: %1. What was recorded until then is kept.").arg(reason));
}

// Does nothing without a hidden copy. If the exchange fails, the copy keeps its hidden name and
// m_hasHiddenCopy stays set. The decision flag is cleared either way, so the next recording
// decides again.
void AudioPlayerViewController::restoreHiddenCopy()
{
    if (!m_hasHiddenCopy)
        return;
    const QString hidden = hiddenCopyPath();
    const QString path = document()->filePath();
    // The names are exchanged atomically: a rename over the take would make
    // the file system write out all of the kept recording first. The take
    // left under the hidden name moves to a temporary one at once and is
    // removed on a worker (a long one takes a while to free).
    bool takeLeft = false;
    if (platform::ReplacingFile::exchangeInto(hidden, path, &takeLeft)) {
        m_hasHiddenCopy = false;
        const QString aside = platform::HiddenTemporary::pathBeside(path, QStringLiteral("tmp"));
        // takeLeft says whether the recording now sits under the hidden name. If it cannot be
        // moved aside, it is removed in place instead.
        if (takeLeft && platform::FileManager::moveItem(hidden, aside))
            platform::DispatchQueue::global().async([aside] { QFile::remove(aside); });
        else if (takeLeft)
            QFile::remove(hidden);
    }
    m_hiddenCopyDecided = false;
}

// Keeps the recording. If the removal fails, the flag stays set, so a later discard can still
// exchange it back.
void AudioPlayerViewController::dropHiddenCopy()
{
    if (m_hasHiddenCopy && QFile::remove(hiddenCopyPath()))
        m_hasHiddenCopy = false;
    m_hiddenCopyDecided = false;
}

void AudioPlayerViewController::showRecordingFailed(const QString& error)
{
    auto* alert = new platform::AlertView(Localization::localizedString(QStringLiteral("Cannot Record")),
        error, nullptr, QStringLiteral("OK"), {}, this);
    alert->show();
}

// Steps run in order: check for outside changes (passing itself to retry), move the take aside,
// start the input, and only then switch the controls. A failure at any step returns before the
// controls change.
void AudioPlayerViewController::startRecording()
{
    if (m_recording || m_playing || !m_recorder)
        return;
    // The recorder writes the file itself: another program's change to it
    // is not recorded over unasked.
    if (!checkOutsideChange([this] { startRecording(); }))
        return;
    // Without the copy, Discard could not give the take back.
    QString reason;
    if (!keepHiddenCopy(&reason)) {
        showRecordingFailed(
            QStringLiteral("“%1” was not recorded over: its recording couldn’t be kept to go back to: %2")
                .arg(document()->localizedName(), reason));
        return;
    }
    // The input is started before anything changes, so that a missing
    // microphone leaves the screen idle and the file as it was.
    QString error;
    if (!m_recorder->record(&error)) {
        // Nothing was recorded: the take goes back under its name.
        restoreHiddenCopy();
        showRecordingFailed(error);
        return;
    }
    m_recording = true;
    m_recordTime = 0;
    m_scrubSlider->setValue(0.0f);
    m_currentTimeLabel->setText(m_minutesSecondsFormatter.stringForSeconds(0));
    // Playing and format changes are off during the recording, and the selector is dimmed to 0.5.
    m_playPauseButton->setEnabled(false);
    m_audioTypeSelector->setEnabled(false);
    platform::Alpha::set(m_audioTypeSelector, 0.5);
    m_recordButton->setIcon(buttonImage(QStringLiteral("Stop.png")));
    startDisplayTimer(kRecorderTickMs, &AudioPlayerViewController::updateRecorderDisplay);
}

// Counts timer ticks, so the label shows whole seconds since the start rather than the recorder's
// own length.
void AudioPlayerViewController::updateRecorderDisplay()
{
    ++m_recordTime;
    m_currentTimeLabel->setText(m_minutesSecondsFormatter.stringForSeconds(m_recordTime));
}

// The hidden copy is left in place, so Save or Discard still decides between the new recording and
// the old take. The reload shows the new file's length.
void AudioPlayerViewController::stopRecording()
{
    m_playPauseButton->setEnabled(true);
    m_audioTypeSelector->setEnabled(true);
    platform::Alpha::set(m_audioTypeSelector, 1.0);
    m_recording = false;
    m_recordTime = 0;
    m_recordButton->setIcon(buttonImage(QStringLiteral("Record.png")));
    if (m_recorder) {
        m_recorder->setStopping(true);
        m_recorder->stop();
    }
    // What the recorder wrote is this screen's own version of the file.
    if (document())
        document()->forgetOutsideChanges();
    stopTimer();
    loadAudio();
}

// Touches no widgets, since it runs from the destructor. It stops the recorder only when it is
// running.
void AudioPlayerViewController::stopRecorderForLeaving()
{
    if (m_recorder && m_recorder->isRunning()) {
        m_recorder->setStopping(true);
        m_recorder->stop();
    }
    m_recording = false;
}

// A recording stops and keeps what it captured, and playback pauses.
void AudioPlayerViewController::beginInterruption()
{
    if (m_recording)
        stopRecording();
    else if (m_playing)
        pausePlaying();
}

// Playback is never resumed after an interruption, only paused if it is still marked as playing.
void AudioPlayerViewController::endInterruption()
{
    if (m_playing)
        pausePlaying();
}

void AudioPlayerViewController::audioRouteChanged(int reason, const QString& oldRoute)
{
    qCDebug(lcAudioScreen) << "RouteChangeHandler is called";
    // Only the loss of the previous device pauses and alerts, and other route changes are ignored.
    if (reason != platform::AudioSession::RouteChangeOldDeviceUnavailable)
        return;
    pausePlaying();
    auto* alert = new platform::AlertView(QStringLiteral("Device removed"),
        QStringLiteral("%1 removed. Pausing.").arg(oldRoute), nullptr, QStringLiteral("OK"), {}, this);
    alert->show();
}

void AudioPlayerViewController::writeEmptyRecordingIfNeeded()
{
    if (!document())
        return;
    const QString path = document()->filePath();
    const QFileInfo info(path);
    // A file that exists and has bytes is left alone.
    if (info.exists() && info.size() > 0)
        return;
    // A valid file with no sound rather than zero bytes no player reads.
    const double rate = m_recorder ? m_recorder->hardwareSampleRate() : 0.0;
    platform::AudioFile file;
    // The type follows the file's extension, and the rate is the hardware's or else 44100.
    if (file.create(
            path, platform::AudioFile::typeForPath(path), rate > 0 ? int(rate) : kDefaultRecordingRate))
        file.close();
}

void AudioPlayerViewController::backClicked()
{
    if (!document())
        return;
    // The three actions are Save, Save As and Discard, in that order.
    DocumentBackMenu::show(view(), QStringLiteral("%1 Menu").arg(document()->localizedName()), this,
        {[this] { saveClicked(); }, [this] { saveAsClicked(); }, [this] { discard(); }});
}

// storeEdits ends the recording and makes sure a file exists. Dropping the hidden copy then makes
// the new recording final before the save.
void AudioPlayerViewController::saveClicked()
{
    storeEdits();
    dropHiddenCopy();
    save();
}

// Always returns true.
bool AudioPlayerViewController::storeEdits()
{
    // The take so far goes into the file.
    if (m_recording)
        stopRecording();
    writeEmptyRecordingIfNeeded();
    return true;
}

void AudioPlayerViewController::saveAsClicked()
{
    if (m_recording)
        stopRecording();
    writeEmptyRecordingIfNeeded();
    // The document's contents stay in its file, which holds what was
    // recorded: the Save As screen copies or converts it on the document
    // queue, a piece at a time. The type switch gives the form proposed.
    FilePropertyViewController* screen = saveAs();
    // The proposed extension follows the format segment: caf for 1, wav otherwise.
    if (screen && m_audioTypeSelector)
        screen->setPreferredFileExtension(
            m_audioTypeSelector->selectedSegmentIndex() == 1 ? QStringLiteral("caf") : QStringLiteral("wav"));
}

// Recording stops first, and the take is back under its name before the base discards. The
// recorder is then released.
void AudioPlayerViewController::discard()
{
    if (m_recording)
        stopRecording();
    restoreHiddenCopy();
    DocumentViewController::discard();
    m_recorder.reset();
}

void AudioPlayerViewController::documentUrlChangedTo(
    const QUrl& url, std::function<void(bool success)> completion)
{
    // The recording now lives under the new name: the old file gets its
    // saved recording back.
    restoreHiddenCopy();
    replaceDocument(std::make_shared<SoundDocument>(url), std::move(completion));
}
