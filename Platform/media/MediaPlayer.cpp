#include "MediaPlayer.h"

#include <cmath>

#include <vlc/vlc.h>

#include "Media.h"
#include "MediaEngine.h"
#include "MediaPlayerDelegate.h"
#include "VideoSink.h"
#include "foundation/DispatchQueue.h"
#include "foundation/Log.h"

namespace platform {

namespace {

const libvlc_event_e kEvents[] = {libvlc_MediaPlayerOpening, libvlc_MediaPlayerBuffering,
    libvlc_MediaPlayerPlaying, libvlc_MediaPlayerPaused, libvlc_MediaPlayerEndReached,
    libvlc_MediaPlayerEncounteredError, libvlc_MediaPlayerTimeChanged};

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

// The picture's own size and pixel shape, as the container states them; the
// decoder's size may be padded.
bool ownVideoFormat(libvlc_media_t* media, unsigned* width, unsigned* height, double* pixelAspect)
{
    if (!media)
        return false;
    libvlc_media_track_t** tracks = nullptr;
    const unsigned count = libvlc_media_tracks_get(media, &tracks);
    bool found = false;
    for (unsigned i = 0; i < count && !found; ++i) {
        const libvlc_media_track_t* track = tracks[i];
        if (track->i_type != libvlc_track_video || !track->video || !track->video->i_width
            || !track->video->i_height)
            continue;
        *width = track->video->i_width;
        *height = track->video->i_height;
        if (track->video->i_sar_num && track->video->i_sar_den)
            *pixelAspect = double(track->video->i_sar_num) / track->video->i_sar_den;
        found = true;
    }
    if (tracks)
        libvlc_media_tracks_release(tracks, count);
    return found;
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
    libvlc_video_set_format_callbacks(m_player, &MediaPlayer::setupFormat, nullptr);
    libvlc_video_set_callbacks(
        m_player, &MediaPlayer::lockPicture, nullptr, &MediaPlayer::displayPicture, this);
}

MediaPlayer::~MediaPlayer()
{
    if (m_player) {
        libvlc_event_manager_t* events = libvlc_media_player_event_manager(m_player);
        for (libvlc_event_e type : kEvents)
            libvlc_event_detach(events, type, &MediaPlayer::handleEvent, this);
        libvlc_media_player_stop(m_player);
        libvlc_media_player_release(m_player);
    }
    if (m_engine)
        libvlc_release(m_engine);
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
    m_finished = false;
    libvlc_media_t* handle = m_media ? m_media->handle(m_engine) : nullptr;
    if (!m_player || !handle) {
        qCWarning(lcMedia) << "nothing can be played:" << (m_player ? "not a local file" : "no engine");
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
    if (m_player)
        libvlc_media_player_set_position(m_player, position);
}

qint64 MediaPlayer::length() const
{
    return m_player ? std::max<qint64>(0, libvlc_media_player_get_length(m_player)) : 0;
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
    if (isSeekable())
        libvlc_media_player_set_time(m_player, m_time.intValue() + qint64(seconds) * 1000);
}

void MediaPlayer::jumpBackward(int seconds)
{
    if (isSeekable())
        libvlc_media_player_set_time(m_player, m_time.intValue() - qint64(seconds) * 1000);
}

float MediaPlayer::rate() const
{
    return m_player ? libvlc_media_player_get_rate(m_player) : 1.0f;
}

void MediaPlayer::setRate(float rate)
{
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
        self->postState(MediaPlayerState::Buffering, generation);
        break;
    case libvlc_MediaPlayerPlaying:
        self->postState(MediaPlayerState::Playing, generation);
        break;
    case libvlc_MediaPlayerPaused:
        self->postState(MediaPlayerState::Paused, generation);
        break;
    case libvlc_MediaPlayerEndReached:
        self->postState(MediaPlayerState::Stopped, generation);
        break;
    case libvlc_MediaPlayerEncounteredError:
        self->postState(MediaPlayerState::Error, generation);
        break;
    case libvlc_MediaPlayerTimeChanged:
        self->m_latestTime = event->u.media_player_time_changed.new_time;
        if (!self->m_timePending.exchange(true)) {
            QMetaObject::invokeMethod(
                self,
                [self, generation] {
                    self->m_timePending = false;
                    if (generation != self->m_generation)
                        return;
                    self->m_time = MediaTime(self->m_latestTime);
                    if (MediaPlayerDelegate* d = self->delegate())
                        d->mediaPlayerTimeChanged(self);
                },
                Qt::QueuedConnection);
        }
        break;
    default:
        break;
    }
}

void MediaPlayer::postState(MediaPlayerState state, int generation)
{
    QMetaObject::invokeMethod(
        this,
        [this, state, generation] {
            if (generation == m_generation)
                report(state);
        },
        Qt::QueuedConnection);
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

unsigned MediaPlayer::setupFormat(
    void** opaque, char* chroma, unsigned* width, unsigned* height, unsigned* pitches, unsigned* lines)
{
    auto* self = static_cast<MediaPlayer*>(*opaque);
    double pixelAspect = 1.0;
    unsigned ownWidth = *width;
    unsigned ownHeight = *height;
    libvlc_media_t* media = libvlc_media_player_get_media(self->m_player);
    if (ownVideoFormat(media, &ownWidth, &ownHeight, &pixelAspect)) {
        *width = ownWidth;
        *height = ownHeight;
    }
    if (media)
        libvlc_media_release(media);
    // Planar YUV as the decoders give it, so the engine neither converts nor
    // scales (unless the picture comes in another form), and the view turns
    // each picture into RGB where it paints it.
    const auto given = [chroma](const char* fourcc) { return memcmp(chroma, fourcc, 4) == 0; };
    VideoFrame::Sampling sampling = VideoFrame::Sampling::Yuv420;
    if (given("I422") || given("J422"))
        sampling = VideoFrame::Sampling::Yuv422;
    else if (given("I444") || given("J444"))
        sampling = VideoFrame::Sampling::Yuv444;
    const bool full = given("J420") || given("J422") || given("J444");
    const char* const kChromas[2][3] = {{"I420", "I422", "I444"}, {"J420", "J422", "J444"}};
    memcpy(chroma, kChromas[full][int(sampling)], 4);
    std::lock_guard lock(self->m_frameMutex);
    self->m_pool.clear();
    self->m_frameSize = QSize(int(*width), int(*height));
    self->m_sampling = sampling;
    self->m_range = full ? VideoFrame::Range::Full : VideoFrame::Range::Limited;
    self->m_pixelAspect = pixelAspect;
    const VideoFrame layout = VideoFrame::yuv(self->m_frameSize, sampling, self->m_range);
    if (layout.isNull())
        return 0; // no memory for a picture: the engine shows none
    for (int plane = 0; plane < 3; ++plane) {
        pitches[plane] = unsigned(layout.stride(plane));
        lines[plane] = unsigned(layout.lines(plane));
    }
    self->m_pool.push_back({layout, false});
    return 1;
}

void* MediaPlayer::lockPicture(void* opaque, void** planes)
{
    auto* self = static_cast<MediaPlayer*>(opaque);
    std::lock_guard lock(self->m_frameMutex);
    // A picture is free when the engine is done with it and only the pool
    // holds it: neither pending nor on screen.
    size_t index = 0;
    while (index < self->m_pool.size()
        && (self->m_pool[index].locked || !self->m_pool[index].frame.isDetached()))
        ++index;
    if (index == self->m_pool.size())
        self->m_pool.push_back({VideoFrame::yuv(self->m_frameSize, self->m_sampling, self->m_range), false});
    else // the main thread's reads of it happened before its last release
        std::atomic_thread_fence(std::memory_order_acquire);
    PoolEntry& entry = self->m_pool[index];
    entry.locked = true;
    for (int plane = 0; plane < 3; ++plane)
        planes[plane] = entry.frame.planeBits(plane);
    return reinterpret_cast<void*>(index);
}

void MediaPlayer::displayPicture(void* opaque, void* picture)
{
    auto* self = static_cast<MediaPlayer*>(opaque);
    ++self->m_framesDisplayed;
    VideoFrame frame;
    double pixelAspect;
    {
        std::lock_guard lock(self->m_frameMutex);
        const size_t index = reinterpret_cast<size_t>(picture);
        if (index >= self->m_pool.size())
            return;
        // The engine has written the picture (its unlock comes before the
        // display, so the picture stays taken until here).
        PoolEntry& entry = self->m_pool[index];
        entry.locked = false;
        // Every picture goes to the main thread; one that finds eight still
        // on their way is dropped rather than letting pictures pile up.
        if (self->m_framesInFlight >= 8)
            return;
        frame = entry.frame;
        pixelAspect = self->m_pixelAspect;
    }
    ++self->m_framesInFlight;
    QMetaObject::invokeMethod(
        self,
        [self, frame, pixelAspect] {
            --self->m_framesInFlight;
            VideoSink* sink = self->m_sink.get();
            if (sink)
                sink->displayFrame(frame, pixelAspect);
        },
        Qt::QueuedConnection);
}

} // namespace platform
