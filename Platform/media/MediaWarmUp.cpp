#include "MediaWarmUp.h"

#include <sys/resource.h>
#include <unistd.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryFile>
#include <QThread>
#include <QTimer>
#include <QUrl>

#include "Media.h"
#include "MediaEngine.h"
#include "MediaPlayer.h"
#include "SoundDevice.h"
#include "VideoSink.h"
#include "foundation/Log.h"

namespace platform {

namespace {

// Made by scripts/make-warm-up-clip.sh.
const char kClipResource[] = ":/media/warm-up.mkv";
// Low enough to leave the processor to the application, and not so low that
// a player opened meanwhile waits long for a module this thread is loading
// (the engine and the loader each load one module at a time). The engine's
// threads for this playback start from this thread and take its priority.
// The thread is the warm-up's own, not one of the shared pool's: a thread
// cannot take its priority back without privileges, and the player's reports
// need an event loop on the thread that made it.
constexpr int kNice = 10;
// A clip that plays at all shows its picture long before this.
constexpr int kMostMs = 10000;

// Takes the clip's pictures and ends the wait at the first.
class FirstPicture : public VideoSink
{
public:
    explicit FirstPicture(QEventLoop* loop)
        : m_loop(loop)
    {
    }
    void displayFrame(const VideoFrame&, double) override
    {
        reached = true;
        m_loop->quit();
    }
    void setVideoAspectRatio(const QString&) override { }
    void setVideoCropGeometry(const QString&) override { }

    bool reached = false;

private:
    QEventLoop* m_loop;
};

} // namespace

MediaWarmUp::MediaWarmUp() = default;

MediaWarmUp::~MediaWarmUp()
{
    cancel();
    wait();
}

void MediaWarmUp::start()
{
    if (m_thread)
        return;
    // A thread of its own: its player runs in an event loop of its own for as long as the clip plays.
    m_thread.reset(QThread::create([this] {
        run();
        m_finished = true;
    }));
    m_thread->setObjectName(QStringLiteral("media warm-up"));
    m_thread->start();
}

void MediaWarmUp::cancel()
{
    std::lock_guard lock(m_mutex);
    m_cancelled = true;
    if (m_loop)
        QMetaObject::invokeMethod(m_loop, &QEventLoop::quit, Qt::QueuedConnection);
}

void MediaWarmUp::wait()
{
    if (m_thread)
        m_thread->wait();
}

void MediaWarmUp::run()
{
    setpriority(PRIO_PROCESS, id_t(gettid()), kNice);
    // The engine plays files by their path.
    QTemporaryFile clip(QDir::tempPath() + QStringLiteral("/folivant-warm-up-XXXXXX.mkv"));
    QFile resource(QString::fromLatin1(kClipResource));
    if (!resource.open(QIODevice::ReadOnly) || !clip.open()
        || clip.write(resource.readAll()) != resource.size() || !clip.flush()) {
        qCWarning(lcMedia) << "the warm-up clip cannot be written:" << clip.errorString();
        return;
    }
    // The font database, which each playback would otherwise build twice.
    MediaEngine::shared().keepFonts();
    // Each playback asks first whether a sound device answers; the first ask
    // loads the sound library and reads its configuration, some milliseconds
    // before the player can even start its engine. The warm-up's own player
    // sends its sound nowhere and so never asks.
    SoundDevice::isAvailable(nullptr);
    QEventLoop loop;
    {
        std::lock_guard lock(m_mutex);
        if (m_cancelled)
            return;
        m_loop = &loop;
    }
    {
        FirstPicture sink(&loop);
        MediaPlayer player;
        player.discardSound();
        player.setDrawable(&sink);
        QObject::connect(&player, &MediaPlayer::stateReported, &loop, [&loop](MediaPlayerState state) {
            if (state == MediaPlayerState::Stopped || state == MediaPlayerState::Error)
                loop.quit();
        });
        QTimer::singleShot(kMostMs, &loop, &QEventLoop::quit);
        player.setMedia(Media::mediaWithURL(QUrl::fromLocalFile(clip.fileName())));
        player.play();
        loop.exec();
        m_reachedPicture = sink.reached;
        // The player stops here, before the sink goes.
    }
    std::lock_guard lock(m_mutex);
    m_loop = nullptr;
}

} // namespace platform
