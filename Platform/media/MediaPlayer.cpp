#include "MediaPlayer.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include <QTimer>

#include <malloc.h>

#include <vlc/vlc.h>

#include "Media.h"
#include "MediaEngine.h"
#include "MediaPlayerDelegate.h"
#include "SoundDevice.h"
#include "VideoSink.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Locked.h"
#include "foundation/Log.h"
#include "foundation/ThreadHandOff.h"

namespace platform {

namespace {

const libvlc_event_e kEvents[]
    = {libvlc_MediaPlayerOpening, libvlc_MediaPlayerBuffering, libvlc_MediaPlayerPlaying,
        libvlc_MediaPlayerPaused, libvlc_MediaPlayerEndReached, libvlc_MediaPlayerEncounteredError,
        libvlc_MediaPlayerTimeChanged, libvlc_MediaPlayerESAdded, libvlc_MediaPlayerLengthChanged};

struct TrackList
{
    QStringList names;
    QList<int> ids;
};

TrackList readTracks(libvlc_track_description_t* list)
{
    TrackList result;
    for (auto* item = list; item; item = item->p_next) {
        result.names.append(QString::fromUtf8(item->psz_name ? item->psz_name : ""));
        result.ids.append(item->i_id);
    }
    if (list)
        libvlc_track_description_list_release(list);
    return result;
}

// Pictures a second of the playing media's first video track; 0 unknown.
double frameRateOf(libvlc_media_player_t* player)
{
    libvlc_media_t* media = player ? libvlc_media_player_get_media(player) : nullptr;
    if (!media)
        return 0;
    double rate = 0;
    libvlc_media_track_t** tracks = nullptr;
    const unsigned count = libvlc_media_tracks_get(media, &tracks);
    for (unsigned i = 0; i < count && rate == 0; ++i) {
        const libvlc_media_track_t* track = tracks[i];
        if (track->i_type == libvlc_track_video && track->video->i_frame_rate_den)
            rate = double(track->video->i_frame_rate_num) / track->video->i_frame_rate_den;
    }
    libvlc_media_tracks_release(tracks, count);
    libvlc_media_release(media);
    return rate;
}

// Our players by their engine player, for the engine's video output.
using Players = Locked<std::unordered_map<const void*, MediaPlayer*>>;

Players& players()
{
    static Players registry;
    return registry;
}

} // namespace

QString mediaPlayerStateName(MediaPlayerState state)
{
    switch (state) {
    case MediaPlayerState::Stopped:
        return QStringLiteral("stopped");
    case MediaPlayerState::Opening:
        return QStringLiteral("opening");
    case MediaPlayerState::Buffering:
        return QStringLiteral("buffering");
    case MediaPlayerState::Playing:
        return QStringLiteral("playing");
    case MediaPlayerState::Paused:
        return QStringLiteral("paused");
    case MediaPlayerState::Error:
        return QStringLiteral("error");
    }
    return {};
}

MediaPlayer::MediaPlayer(QObject* parent)
    : QObject(parent)
{
    m_engine = MediaEngine::shared().retainInstance();
    if (!m_engine)
        return;
    m_player = libvlc_media_player_new(m_engine);
    if (!m_player)
        return;
    libvlc_event_manager_t* events = libvlc_media_player_event_manager(m_player);
    for (libvlc_event_e type : kEvents)
        libvlc_event_attach(events, type, &MediaPlayer::handleEvent, this);
    players().with([this](auto& byEngine) { byEngine.emplace(m_player, this); });
}

MediaPlayer::~MediaPlayer()
{
    if (m_parsing) {
        // No report runs once the detach has returned.
        libvlc_event_detach(libvlc_media_event_manager(m_parsing), libvlc_MediaParsedChanged,
            &MediaPlayer::handleParsed, this);
        libvlc_media_parse_stop(m_parsing);
        libvlc_media_release(m_parsing);
    }
    if (m_player) {
        players().with([this](auto& byEngine) { byEngine.erase(m_player); });
        libvlc_event_manager_t* events = libvlc_media_player_event_manager(m_player);
        for (libvlc_event_e type : kEvents)
            libvlc_event_detach(events, type, &MediaPlayer::handleEvent, this);
        libvlc_media_player_stop(m_player);
        libvlc_media_player_release(m_player);
    }
    if (m_engine)
        libvlc_release(m_engine);
    // The engine's threads free what a playback took into their own heap
    // arenas, which keep it: without handing it back, each playback left the
    // process larger by some tens of kilobytes (bench/player, the loop of
    // plays). It takes some tens of milliseconds, once a player goes; done
    // from a pool thread instead it left the growth as it was.
    ::malloc_trim(0);
}

void MediaPlayer::setDrawable(VideoSink* sink)
{
    m_sink = sink;
    if (sink) {
        sink->setVideoAspectRatio(m_aspectRatio);
        sink->setVideoCropGeometry(m_cropGeometry);
    }
}

void MediaPlayer::setMedia(std::shared_ptr<Media> media)
{
    m_media = std::move(media);
}

void MediaPlayer::play()
{
    if (m_state == MediaPlayerState::Paused && m_player) {
        libvlc_media_player_play(m_player);
        return;
    }
    if (m_state == MediaPlayerState::Stopped || m_state == MediaPlayerState::Error) {
        // A playback from the start: its pictures are timed from its first.
        m_played = false;
        m_tracksFound = 0;
        m_lengthKnown = false;
        m_playbackPictures = 0;
        m_lastPictureDate = 0;
        m_frameRate = 0;
        m_pictureTimesKnown = true;
        // Without a device the engine would try one for every piece of
        // sound, writing the same errors each time: asked once, said once.
        QString reason;
        if (m_player && !m_soundDiscarded && !SoundDevice::isAvailable(&reason)) {
            qCWarning(lcMedia).noquote() << "playing without sound:" << reason;
            discardSound();
        }
    }
    // A playback that reached its end keeps its input until stopped, and the
    // engine takes a play then as a resume of it: nothing would play.
    if (m_finished && m_player)
        libvlc_media_player_stop(m_player);
    m_finished = false;
    {
        std::lock_guard<std::mutex> locked(m_reasonLock);
        m_failureReason.clear();
    }
    libvlc_media_t* handle = m_media ? m_media->handle(m_engine) : nullptr;
    if (!m_player || !handle) {
        qCWarning(lcMedia) << "nothing can be played:" << (m_player ? "not a local file" : "no engine");
        {
            std::lock_guard<std::mutex> locked(m_reasonLock);
            m_failureReason = m_player ? QStringLiteral("The media is not a local file.")
                                       : QStringLiteral("The media engine is not available.");
        }
        postState(MediaPlayerState::Error, m_generation);
        return;
    }
    if (libvlc_media_player_get_media(m_player) != handle)
        libvlc_media_player_set_media(m_player, handle);
    else
        libvlc_media_release(handle); // get_media retained it
    if (libvlc_media_player_play(m_player) != 0)
        postState(MediaPlayerState::Error, m_generation);
}

void MediaPlayer::pause()
{
    if (!m_player)
        return;
    if (!isMainThread()) {
        libvlc_media_player_set_pause(m_player, 1);
        return;
    }
    libvlc_media_player_t* player = m_player;
    libvlc_media_player_retain(player);
    DispatchQueue::global().async([player] {
        libvlc_media_player_set_pause(player, 1);
        libvlc_media_player_release(player);
    });
}

void MediaPlayer::stop()
{
    if (m_player)
        libvlc_media_player_stop(m_player);
    // Reports posted before the stop belong to the playback that ended.
    ++m_generation;
    m_state = MediaPlayerState::Stopped;
    m_time = MediaTime();
}

bool MediaPlayer::isPlaying() const
{
    return m_state == MediaPlayerState::Opening || m_state == MediaPlayerState::Buffering
        || m_state == MediaPlayerState::Playing;
}

bool MediaPlayer::isSeekable() const
{
    return m_player && libvlc_media_player_is_seekable(m_player);
}

float MediaPlayer::position() const
{
    return m_player ? std::max(0.0f, libvlc_media_player_get_position(m_player)) : 0.0f;
}

void MediaPlayer::setPosition(float position)
{
    m_pictureTimesKnown = false;
    if (m_player)
        libvlc_media_player_set_position(m_player, position);
}

qint64 MediaPlayer::length() const
{
    return m_player ? std::max<qint64>(0, libvlc_media_player_get_length(m_player)) : 0;
}

void MediaPlayer::readLength()
{
    libvlc_media_t* handle = m_media ? m_media->handle(m_engine) : nullptr;
    if (!handle) {
        QTimer::singleShot(0, this, [this] { emit lengthRead(0); });
        return;
    }
    if (m_parsing) {
        libvlc_event_detach(libvlc_media_event_manager(m_parsing), libvlc_MediaParsedChanged,
            &MediaPlayer::handleParsed, this);
        libvlc_media_release(m_parsing);
    }
    m_parsing = handle;
    libvlc_media_retain(m_parsing);
    libvlc_event_attach(
        libvlc_media_event_manager(m_parsing), libvlc_MediaParsedChanged, &MediaPlayer::handleParsed, this);
    constexpr int kParseTimeoutMs = 10000; // a local file; the engine gives up after this
    if (libvlc_media_parse_with_options(m_parsing, libvlc_media_parse_local, kParseTimeoutMs) != 0)
        QTimer::singleShot(0, this, [this] { emit lengthRead(0); });
}

void MediaPlayer::handleParsed(const libvlc_event_t* event, void* opaque)
{
    // On the engine's thread.
    auto* self = static_cast<MediaPlayer*>(opaque);
    auto* media = static_cast<libvlc_media_t*>(event->p_obj);
    const qint64 length = event->u.media_parsed_changed.new_status == libvlc_media_parsed_status_done
        ? std::max<qint64>(0, libvlc_media_get_duration(media))
        : 0;
    platform::handOff::invokeQueued(self, [self, length] { emit self->lengthRead(length); });
}

MediaTime MediaPlayer::remainingTime() const
{
    const qint64 total = length();
    if (m_time.isNull() || total <= 0)
        return MediaTime();
    return MediaTime(m_time.intValue() - total);
}

void MediaPlayer::jumpForward(int seconds)
{
    m_pictureTimesKnown = false;
    if (isSeekable())
        libvlc_media_player_set_time(m_player, m_time.intValue() + qint64(seconds) * 1000);
}

void MediaPlayer::jumpBackward(int seconds)
{
    m_pictureTimesKnown = false;
    if (isSeekable())
        libvlc_media_player_set_time(m_player, m_time.intValue() - qint64(seconds) * 1000);
}

float MediaPlayer::rate() const
{
    return m_player ? libvlc_media_player_get_rate(m_player) : 1.0f;
}

void MediaPlayer::setRate(float rate)
{
    if (rate != 1.0f)
        m_pictureTimesKnown = false;
    if (m_player)
        libvlc_media_player_set_rate(m_player, rate);
}

QStringList MediaPlayer::audioTrackNames() const
{
    return m_player ? readTracks(libvlc_audio_get_track_description(m_player)).names : QStringList();
}

QList<int> MediaPlayer::audioTrackIndexes() const
{
    return m_player ? readTracks(libvlc_audio_get_track_description(m_player)).ids : QList<int>();
}

int MediaPlayer::currentAudioTrackIndex() const
{
    return m_player ? libvlc_audio_get_track(m_player) : -1;
}

void MediaPlayer::setCurrentAudioTrackIndex(int index)
{
    if (m_player)
        libvlc_audio_set_track(m_player, index);
}

QStringList MediaPlayer::videoSubTitlesNames() const
{
    return m_player ? readTracks(libvlc_video_get_spu_description(m_player)).names : QStringList();
}

QList<int> MediaPlayer::videoSubTitlesIndexes() const
{
    return m_player ? readTracks(libvlc_video_get_spu_description(m_player)).ids : QList<int>();
}

int MediaPlayer::currentVideoSubTitleIndex() const
{
    return m_player ? libvlc_video_get_spu(m_player) : -1;
}

void MediaPlayer::setCurrentVideoSubTitleIndex(int index)
{
    if (m_player)
        libvlc_video_set_spu(m_player, index);
}

int MediaPlayer::currentVideoTrackIndex() const
{
    return m_player ? libvlc_video_get_track(m_player) : -1;
}

void MediaPlayer::setCurrentVideoTrackIndex(int index)
{
    if (m_player)
        libvlc_video_set_track(m_player, index);
}

void MediaPlayer::setVideoAspectRatio(const QString& ratio)
{
    m_aspectRatio = ratio;
    if (VideoSink* sink = m_sink.get())
        sink->setVideoAspectRatio(ratio);
}

void MediaPlayer::setVideoCropGeometry(const QString& ratio)
{
    m_cropGeometry = ratio;
    if (VideoSink* sink = m_sink.get())
        sink->setVideoCropGeometry(ratio);
}

bool MediaPlayer::setAdjust(int option, float value, bool inRange)
{
    if (!m_player)
        return false;
    if (!m_adjustOn) {
        libvlc_video_set_adjust_int(m_player, libvlc_adjust_Enable, 1);
        m_adjustOn = true;
    }
    if (!inRange)
        return false;
    libvlc_video_set_adjust_float(m_player, unsigned(option), value);
    return true;
}

void MediaPlayer::setHue(int hue)
{
    // The engine's hue runs from -180 to 180 degrees.
    if (setAdjust(libvlc_adjust_Hue, float(hue > 180 ? hue - 360 : hue), hue >= 0 && hue <= 360))
        m_hue = hue;
}

void MediaPlayer::setContrast(float value)
{
    if (setAdjust(libvlc_adjust_Contrast, value, value >= 0.0f && value <= 2.0f))
        m_contrast = value;
}

void MediaPlayer::setBrightness(float value)
{
    if (setAdjust(libvlc_adjust_Brightness, value, value >= 0.0f && value <= 2.0f))
        m_brightness = value;
}

void MediaPlayer::setSaturation(float value)
{
    if (setAdjust(libvlc_adjust_Saturation, value, value >= 0.0f && value <= 3.0f))
        m_saturation = value;
}

void MediaPlayer::setGamma(float value)
{
    if (setAdjust(libvlc_adjust_Gamma, value, value >= 0.0f && value <= 10.0f))
        m_gamma = value;
}

int MediaPlayer::audioVolume() const
{
    return m_player ? std::max(0, libvlc_audio_get_volume(m_player)) : 0;
}

void MediaPlayer::setAudioVolume(int volume)
{
    if (m_player)
        libvlc_audio_set_volume(m_player, std::clamp(volume, 0, 100));
}

void MediaPlayer::discardSound()
{
    if (m_player)
        m_soundDiscarded = libvlc_audio_output_set(m_player, "adummy") == 0;
}

// Engine threads from here on: read nothing the main thread writes except the
// atomics, and only post.

void MediaPlayer::handleEvent(const libvlc_event_t* event, void* opaque)
{
    auto* self = static_cast<MediaPlayer*>(opaque);
    const int generation = self->m_generation;
    switch (event->type) {
    case libvlc_MediaPlayerOpening:
        self->postState(MediaPlayerState::Opening, generation);
        break;
    case libvlc_MediaPlayerBuffering:
        // The engine reports each step of its buffering, some fifty as a
        // playback starts, while the first picture is being decoded: one
        // report on its way says what the later ones would, and the main
        // thread is not woken for each.
        if (!self->m_bufferingPending.exchange(true)) {
            platform::handOff::invokeQueued(self, [self, generation] {
                self->m_bufferingPending = false;
                if (generation == self->m_generation)
                    self->report(MediaPlayerState::Buffering);
            });
        }
        break;
    case libvlc_MediaPlayerPlaying:
        self->postState(MediaPlayerState::Playing, generation);
        break;
    case libvlc_MediaPlayerPaused:
        self->postState(MediaPlayerState::Paused, generation);
        break;
    case libvlc_MediaPlayerESAdded:
        if (event->u.media_player_es_changed.i_type == libvlc_track_audio)
            self->m_tracksFound |= kSoundTrack;
        else if (event->u.media_player_es_changed.i_type == libvlc_track_video)
            self->m_tracksFound |= kPictureTrack;
        break;
    case libvlc_MediaPlayerLengthChanged:
        if (event->u.media_player_length_changed.new_length > 0)
            self->m_lengthKnown = true;
        break;
    case libvlc_MediaPlayerEndReached: {
        // A track alone proves nothing: the engine's last-resort reader finds
        // "a sound track" or "a picture track" in any bytes, such as those of
        // an MP4 cut off before its index, and then plays nothing of it. A
        // picture counts once shown. The engine tells nothing of a sound
        // played, and a short one may end before its first time report: a
        // sound track counts in a file whose length the engine could tell.
        const bool played = self->m_played || ((self->m_tracksFound & kSoundTrack) && self->m_lengthKnown);
        if (!played) {
            qCWarning(lcMedia) << "nothing in the media could be played";
            {
                std::lock_guard<std::mutex> locked(self->m_reasonLock);
                self->m_failureReason = self->m_tracksFound
                    ? QStringLiteral("Nothing in the file could be played; it may be damaged or cut short.")
                    : QStringLiteral("No sound or picture was found in the file.");
            }
            self->postState(MediaPlayerState::Error, generation);
        } else {
            self->postState(MediaPlayerState::Stopped, generation);
        }
        break;
    }
    case libvlc_MediaPlayerEncounteredError: {
        const char* message = libvlc_errmsg();
        {
            std::lock_guard<std::mutex> locked(self->m_reasonLock);
            self->m_failureReason = message && *message
                ? QString::fromUtf8(message)
                : QStringLiteral("The file could not be read or decoded.");
        }
        self->postState(MediaPlayerState::Error, generation);
        break;
    }
    case libvlc_MediaPlayerTimeChanged:
        self->m_latestTime = event->u.media_player_time_changed.new_time;
        if (event->u.media_player_time_changed.new_time > 0)
            self->m_played = true;
        if (!self->m_timePending.exchange(true)) {
            platform::handOff::invokeQueued(self, [self, generation] {
                self->m_timePending = false;
                if (generation != self->m_generation)
                    return;
                self->m_time = MediaTime(self->m_latestTime);
                if (MediaPlayerDelegate* d = self->delegate())
                    d->mediaPlayerTimeChanged(self);
            });
        }
        break;
    default:
        break;
    }
}

qint64 MediaPlayer::picturesDecoded() const
{
    libvlc_media_t* media = m_player ? libvlc_media_player_get_media(m_player) : nullptr;
    if (!media)
        return -1;
    libvlc_media_stats_t stats {};
    const bool known = libvlc_media_get_stats(media, &stats);
    libvlc_media_release(media);
    return known ? qint64(stats.i_decoded_video) : -1;
}

QString MediaPlayer::failureReason() const
{
    std::lock_guard<std::mutex> locked(m_reasonLock);
    return m_failureReason;
}

void MediaPlayer::postState(MediaPlayerState state, int generation)
{
    platform::handOff::invokeQueued(this, [this, state, generation] {
        if (generation == m_generation)
            report(state);
    });
}

void MediaPlayer::report(MediaPlayerState state)
{
    // The end and an error close a playback once; the engine's buffering
    // reports while it plays are part of playing.
    if (m_finished)
        return;
    if (state == MediaPlayerState::Buffering
        && (m_state == MediaPlayerState::Buffering || m_state == MediaPlayerState::Playing
            || m_state == MediaPlayerState::Paused))
        return;
    if (state == m_state && state != MediaPlayerState::Stopped)
        return;
    if (state == MediaPlayerState::Stopped || state == MediaPlayerState::Error)
        m_finished = true;
    m_state = state;
    QPointer<MediaPlayer> guard(this);
    if (MediaPlayerDelegate* d = delegate())
        d->mediaPlayerStateChanged(this);
    if (guard)
        emit stateReported(state);
}

void MediaPlayer::receiveFrame(VideoFrame frame, double pixelAspect, qint64 date)
{
    ++m_framesDisplayed;
    m_played = true;
    // While a playback goes straight on from its start, its n-th picture lies
    // n frames into the media (the engine's dates for pictures are on its own
    // clock, and those before its buffering ends lie off that clock). A
    // picture shown again, as the engine does when the next one is late,
    // keeps its date and its place.
    const bool again = date != 0 && m_lastPictureDate.exchange(date) == date;
    const qint64 index = again ? std::max<qint64>(m_playbackPictures - 1, 0) : m_playbackPictures++;
    if (m_pictureTimesKnown) {
        if (index == 0)
            m_frameRate = frameRateOf(m_player);
        if (const double rate = m_frameRate; rate > 0)
            frame.setTime(qRound64(double(index) * 1000.0 / rate));
    }
    // Every picture goes to the main thread; one that finds eight still on
    // their way is dropped rather than letting pictures pile up.
    if (m_framesInFlight >= 8)
        return;
    ++m_framesInFlight;
    platform::handOff::invokeQueued(this, [this, frame, pixelAspect] {
        --m_framesInFlight;
        if (VideoSink* sink = m_sink.get())
            sink->displayFrame(frame, pixelAspect);
    });
}

namespace pictureoutput {

bool isPlayer(const void* object)
{
    return players().with([object](const auto& byEngine) { return byEngine.count(object) != 0; });
}

void deliver(const void* player, const Picture& picture)
{
    static_assert(int(VideoFrame::Sampling::Yuv420) == 0 && int(VideoFrame::Sampling::Yuv422) == 1
        && int(VideoFrame::Sampling::Yuv444) == 2);
    static_assert(int(VideoFrame::Matrix::Bt601) == 0 && int(VideoFrame::Matrix::Bt709) == 1
        && int(VideoFrame::Matrix::Bt2020) == 2);
    std::shared_ptr<const void> owner(picture.handle,
        [release = picture.release](const void* handle) { release(const_cast<void*>(handle)); });
    const VideoFrame frame = VideoFrame::yuv(QRect(picture.left, picture.top, picture.width, picture.height),
        VideoFrame::Sampling(picture.sampling),
        picture.fullRange ? VideoFrame::Range::Full : VideoFrame::Range::Limited, picture.planes,
        picture.strides, picture.lines, std::move(owner), VideoFrame::Matrix(picture.matrix));
    // The player stays while its entry is there: its destructor takes it out
    // before it stops the engine.
    players().with([&](const auto& byEngine) {
        const auto found = byEngine.find(player);
        if (found != byEngine.end() && !frame.isNull())
            found->second->receiveFrame(frame, picture.pixelAspect, picture.date);
    });
}

} // namespace pictureoutput

} // namespace platform
