#pragma once

#include <memory>

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include "MinutesSecondsFormatter.h"
#include "core_ui/DocumentViewController.h"
#include "media/AudioSession.h"
#include "media/MediaPlayer.h"
#include "media/MediaPlayerDelegate.h"
#include "ui/SegmentedControl.h"
#include "ui/Slider.h"

class AudioRecorder;
class SoundDocument;

namespace platform {
class BarButtonItem;
} // namespace platform

// The recorder and player screen of a sound document: it plays the
// document's file and records into it. Before the first recording over a
// saved recording that recording moves to a hidden name beside the file, so
// that Discard and Save As can put it back.
class AudioPlayerViewController : public DocumentViewController,
                                  public platform::MediaPlayerDelegate,
                                  public platform::AudioSessionDelegate
{
    Q_OBJECT
public:
    explicit AudioPlayerViewController(
        std::shared_ptr<Document> document, const QString& layoutName = QString(), QObject* parent = nullptr);
    ~AudioPlayerViewController() override;

    QString layoutName() const { return m_layoutName; }

    void setDocument(std::shared_ptr<Document> document) override;
    std::shared_ptr<SoundDocument> soundDocument() const;
    void documentUrlChangedTo(const QUrl& url, std::function<void(bool success)> completion) override;

    AudioRecorder* recorder() const { return m_recorder.get(); }
    platform::MediaPlayer* audioPlayer() const { return m_audioPlayer; }
    bool isRecording() const { return m_recording; }
    bool isPlaying() const { return m_playing; }
    int recordTime() const { return m_recordTime; }
    double duration() const { return m_duration; }
    // The playing position in seconds (where playing resumes).
    double currentTime() const;

    QLabel* songNameLabel() const { return m_songNameLabel; }
    QLabel* currentTimeLabel() const { return m_currentTimeLabel; }
    QLabel* startTimeLabel() const { return m_startTimeLabel; }
    QLabel* endTimeLabel() const { return m_endTimeLabel; }
    QPushButton* playPauseButton() const { return m_playPauseButton; }
    QPushButton* recordButton() const { return m_recordButton; }
    platform::Slider* scrubSlider() const { return m_scrubSlider; }
    platform::Slider* volumeSlider() const { return m_volumeSlider; }
    // WAV (0) or CAF (1): the form of the file, and the form Save As proposes.
    platform::SegmentedControl* audioTypeSelector() const { return m_audioTypeSelector; }
    platform::BarButtonItem* backButton() const { return m_backButton; }
    QTimer* audioDisplayUpdateTimer() const { return m_audioDisplayUpdateTimer; }
    QString hiddenCopyPath() const;
    static QString hiddenCopyPathFor(const QString& takePath);
    // A hidden copy that outlived its screen was left by a recording that
    // never ended (the application was killed): it becomes the take again,
    // and what was being recorded over it stays beside it under a name the
    // user sees. For the take at `path`, or for every take in `folder` and
    // below it (at the application's start). True when a take was given back.
    static bool giveBackLeftHiddenCopy(const QString& path);
    static void giveBackLeftHiddenCopies(const QString& folder);

    // The layout's actions.
    void handlePlayPauseTapped();
    void handleRecordTapped();
    void handleScrubberTouchDown();
    void handleScrub();
    void handleVolumeChange();
    void handleAudioTpyeChange() { }

    void loadAudio();
    void startPlaying();
    void pausePlaying();
    void startRecording();
    void stopRecording();
    // The timers' steps.
    void updatePlayerDisplay();
    void updateRecorderDisplay();
    void layoutSubviews();
    void refresh();
    void backClicked();
    void discard() override;

    // The platform's reports.
    void mediaPlayerStateChanged(platform::MediaPlayer* player) override;
    void mediaPlayerTimeChanged(platform::MediaPlayer* player) override { }
    void beginInterruption() override;
    void endInterruption() override;
    void audioRouteChanged(int reason, const QString& oldRoute) override;

protected:
    void loadView() override;
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewDidAppear(bool animated) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void documentDidChange() override;
    bool storeEdits() override;

private:
    void setupAudioSession();
    // The type switch shows the form of the document's file.
    void selectDocumentsForm();
    void audioPlayerDidFinishPlaying();
    void seekTo(double seconds);
    // The repeating display timer, calling `step`; replaces a running one.
    void startDisplayTimer(int milliseconds, void (AudioPlayerViewController::*step)());
    void stopTimer();
    void stopRecorderForLeaving();
    // Keeps the take being recorded over under the hidden name, once per
    // take; false, with the system's reason, when it cannot be kept.
    bool keepHiddenCopy(QString* reason);
    // A hidden copy found when the take opens is given back.
    void giveBackLeftHiddenCopy();
    void recordingStoppedByFailure(const QString& reason);
    void restoreHiddenCopy();
    void dropHiddenCopy();
    void writeEmptyRecordingIfNeeded();
    void saveClicked() override;
    // The take is kept and the screen left, as the menu's Save.
    void saveKeyPressed() override { saveClicked(); }
    void saveAsClicked();
    void showRecordingFailed(const QString& error);
    static QIcon buttonImage(const QString& name);

    QString m_layoutName;
    QPointer<QLabel> m_songNameLabel;
    QPointer<QLabel> m_currentTimeLabel;
    QPointer<QLabel> m_startTimeLabel;
    QPointer<QLabel> m_endTimeLabel;
    QPointer<QPushButton> m_playPauseButton;
    QPointer<QPushButton> m_recordButton;
    QPointer<platform::Slider> m_scrubSlider;
    QPointer<platform::Slider> m_volumeSlider;
    QPointer<platform::SegmentedControl> m_audioTypeSelector;
    platform::BarButtonItem* m_backButton = nullptr;
    QPointer<platform::MediaPlayer> m_audioPlayer;
    QString m_loadedPath;
    double m_duration = 0.0;
    double m_position = 0.0; // seconds, while not playing
    bool m_seekWhenPlaying = false;
    MinutesSecondsFormatter m_minutesSecondsFormatter;
    QPointer<QTimer> m_audioDisplayUpdateTimer;
    bool m_userIsScrubbing = false;
    bool m_recording = false;
    bool m_playing = false;
    int m_recordTime = 0;
    std::unique_ptr<AudioRecorder> m_recorder;
    bool m_hiddenCopyDecided = false;
    bool m_hasHiddenCopy = false;
};
