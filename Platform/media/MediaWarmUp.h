#pragma once

#include <atomic>
#include <memory>
#include <mutex>

class QEventLoop;
class QThread;

namespace platform {

// Loads what a playback needs before the user opens a clip: the engine's
// demuxers, decoders with their libraries, converters and outputs take a few
// hundred milliseconds to load the first time a process plays anything. A
// thread of its own, at a low priority, plays a tiny built-in clip through a
// player of ours to its first picture, with its sound sent nowhere and no
// window, and then lets it go; what was loaded stays for the clips played
// later. It also builds the subtitle renderer's font database and keeps it
// for the engine's life. Players may open clips meanwhile.
class MediaWarmUp
{
public:
    MediaWarmUp();
    ~MediaWarmUp(); // ends the warm-up early and waits for its thread

    MediaWarmUp(const MediaWarmUp&) = delete;
    MediaWarmUp& operator=(const MediaWarmUp&) = delete;

    // Starts the warm-up once and returns at once.
    void start();
    // Ends a warm-up still under way as soon as it can.
    void cancel();
    // Waits until the warm-up has ended (at once when it never started).
    void wait();
    bool isFinished() const { return m_finished; }
    // Whether the clip reached its first picture.
    bool reachedPicture() const { return m_reachedPicture; }

private:
    void run();

    std::unique_ptr<QThread> m_thread;
    std::mutex m_mutex;
    QEventLoop* m_loop = nullptr; // the thread's, while it plays
    bool m_cancelled = false;
    std::atomic<bool> m_finished {false};
    std::atomic<bool> m_reachedPicture {false};
};

} // namespace platform
