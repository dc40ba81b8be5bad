#pragma once

#include <atomic>
#include <memory>
#include <mutex>

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "MediaPlayerDelegate.h"
#include "MediaTime.h"
#include "PictureOutput.h"
#include "VideoFrame.h"
#include "VideoSink.h"
#include "foundation/DelegatePointer.h"

struct libvlc_event_t;
struct libvlc_instance_t;
struct libvlc_media_t;
struct libvlc_media_player_t;

namespace platform {

class Media;

enum class MediaPlayerState { Stopped, Opening, Buffering, Playing, Paused, Error };

QString mediaPlayerStateName(MediaPlayerState state);

// One playback on the shared engine. The engine works on its own threads;
// every report reaches the delegate on the main thread, and the engine's
// callbacks only post there, so stopping (which waits for the engine) never
// waits on the main thread.
//
// Reports: the end of the media as Stopped, an engine error, or an end
// reached with nothing of the media played, as Error (each once per
// playback), Opening, Buffering (before the first picture or sound
// only), Playing and Paused. An explicit stop() is not reported.
class MediaPlayer : public QObject
{
    Q_OBJECT
public:
    explicit MediaPlayer(QObject* parent = nullptr);
    ~MediaPlayer() override; // stops

    MediaPlayerDelegate* delegate() const { return m_delegate.get(); }
    void setDelegate(MediaPlayerDelegate* delegate) { m_delegate = delegate; }
    // Where the pictures go (not owned; a QObject sink is dropped when it dies).
    void setDrawable(VideoSink* sink);

    std::shared_ptr<Media> media() const { return m_media; }
    void setMedia(std::shared_ptr<Media> media);

    void play();
    // On the main thread the pause is carried out on a background thread.
    void pause();
    // Waits until the engine has stopped.
    void stop();

    MediaPlayerState state() const { return m_state; }
    // Opening, buffering and playing count as playing.
    bool isPlaying() const;
    bool isSeekable() const;

    float position() const;
    void setPosition(float position);
    MediaTime time() const { return m_time; }
    // Elapsed time minus the length: how much is left, as a negative time.
    MediaTime remainingTime() const;
    qint64 length() const; // milliseconds; 0 while unknown
    // Asks the engine for the media's length without playing it, for files
    // whose length nothing else can tell; lengthRead() follows.
    void readLength();
    void jumpForward(int seconds);
    void jumpBackward(int seconds);

    float rate() const;
    void setRate(float rate);

    // The engine's track lists: "Disable" (-1) first once a track exists.
    QStringList audioTrackNames() const;
    QList<int> audioTrackIndexes() const;
    int currentAudioTrackIndex() const;
    void setCurrentAudioTrackIndex(int index);
    QStringList videoSubTitlesNames() const;
    QList<int> videoSubTitlesIndexes() const;
    int currentVideoSubTitleIndex() const;
    void setCurrentVideoSubTitleIndex(int index);
    int currentVideoTrackIndex() const; // -1 off, 0 the first
    void setCurrentVideoTrackIndex(int index);

    QString videoAspectRatio() const { return m_aspectRatio; }
    void setVideoAspectRatio(const QString& ratio); // empty: the picture's own
    QString videoCropGeometry() const { return m_cropGeometry; }
    void setVideoCropGeometry(const QString& ratio);

    // Picture adjustment; each setting switches the filter on, values outside
    // hue 0..360, contrast and brightness 0..2, saturation 0..3, gamma 0..10
    // are ignored.
    bool isAdjustFilterEnabled() const { return m_adjustOn; }
    int hue() const { return m_hue; }
    void setHue(int hue);
    float contrast() const { return m_contrast; }
    void setContrast(float value);
    float brightness() const { return m_brightness; }
    void setBrightness(float value);
    float saturation() const { return m_saturation; }
    void setSaturation(float value);
    float gamma() const { return m_gamma; }
    void setGamma(float value);

    int audioVolume() const; // 0..100
    void setAudioVolume(int volume);
    // Sends the sound nowhere from now on: it is decoded as usual, and no
    // audio device is opened for it.
    void discardSound();

    // Pictures the engine has handed over since the player was made. While a
    // playback goes straight on from its start, each carries its time in the
    // media, reckoned from its place at the video's frame rate: exact when
    // the engine drops no picture (see MediaEngine's testing arguments).
    qint64 framesDisplayed() const { return m_framesDisplayed; }
    // Pictures the engine's decoder made for the current media, shown or not
    // (on a busy machine the engine skips a picture whose successor is
    // already due), or -1 when it does not say.
    qint64 picturesDecoded() const;
    // Why the last playback reported Error, in words for the user.
    QString failureReason() const;

signals:
    // Each state report, right after the delegate heard it.
    void stateReported(platform::MediaPlayerState state);
    // The length readLength() asked for, in milliseconds; 0 when the engine
    // cannot tell it either.
    void lengthRead(qint64 milliseconds);

private:
    friend void pictureoutput::deliver(const void* player, const pictureoutput::Picture& picture);

    static void handleEvent(const libvlc_event_t* event, void* opaque);
    static void handleParsed(const libvlc_event_t* event, void* opaque);
    // On the engine's thread: a picture to show.
    void receiveFrame(VideoFrame frame, double pixelAspect, qint64 date);

    void postState(MediaPlayerState state, int generation);
    void report(MediaPlayerState state);
    bool setAdjust(int option, float value, bool inRange);

    libvlc_instance_t* m_engine = nullptr;
    libvlc_media_player_t* m_player = nullptr;
    std::shared_ptr<Media> m_media;
    libvlc_media_t* m_parsing = nullptr; // retained while readLength() listens to it
    DelegatePointer<MediaPlayerDelegate> m_delegate;
    DelegatePointer<VideoSink> m_sink;

    MediaPlayerState m_state = MediaPlayerState::Stopped;
    bool m_finished = false; // the end or an error was reported for this playback
    bool m_soundDiscarded = false;
    MediaTime m_time;
    std::atomic<int> m_generation {0};
    std::atomic<bool> m_timePending {false};
    std::atomic<bool> m_bufferingPending {false};
    std::atomic<qint64> m_latestTime {0};

    QString m_aspectRatio;
    QString m_cropGeometry;
    bool m_adjustOn = false;
    int m_hue = 0;
    float m_contrast = 1.0f;
    float m_brightness = 1.0f;
    float m_saturation = 1.0f;
    float m_gamma = 1.0f;

    // Pictures handed over by the engine's video output, posted to the main
    // thread and not yet given to the sink.
    std::atomic<int> m_framesInFlight {0};
    std::atomic<qint64> m_framesDisplayed {0};
    // Whether this playback showed a picture or reported a moment played;
    // the kinds of track the engine found in it, and whether it told the
    // media's length.
    std::atomic<bool> m_played {false};
    static constexpr int kSoundTrack = 1;
    static constexpr int kPictureTrack = 2;
    std::atomic<int> m_tracksFound {0};
    std::atomic<bool> m_lengthKnown {false};
    mutable std::mutex m_reasonLock;
    QString m_failureReason; // under m_reasonLock
    // This playback's pictures so far and its video's frame rate, from which
    // their times are reckoned while nothing has seeked or changed speed.
    std::atomic<qint64> m_playbackPictures {0};
    std::atomic<qint64> m_lastPictureDate {0}; // of the last picture shown
    std::atomic<double> m_frameRate {0};
    std::atomic<bool> m_pictureTimesKnown {true};
};

} // namespace platform
