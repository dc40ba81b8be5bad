#pragma once

#include <mutex>

#include <QStringList>

struct libvlc_instance_t;

namespace platform {

// The one libvlc instance of the process, made on first use. Every player
// and media is made on it. When libvlc cannot start, instance() is null and
// players report an error instead of playing.
class MediaEngine
{
public:
    static MediaEngine& shared();

    // The engine, retained for the caller (release it with libvlc_release);
    // null when it cannot be made.
    libvlc_instance_t* retainInstance();

    // The arguments every engine starts with.
    static QStringList defaultArguments();
    // The options every media is played with.
    static QStringList mediaOptions();
    // The extensions (lower case, no dot) of the audio and video files the
    // engine plays.
    static QStringList playableExtensions();

    // Loads the engine's subtitle text renderer and keeps it for as long as
    // the engine lives, so that the font database it reads is built once
    // instead of twice in each playback. Slow (the database is read from
    // disk): for the warm-up. Nothing when the engine cannot be made.
    void keepFonts();

    // Testing hook: arguments added after the defaults (for example
    // "--aout=adummy"). The engine made so far is dropped, so the next use
    // starts one with them; players already made keep theirs.
    void setTestingArguments(const QStringList& arguments);

private:
    MediaEngine() = default;

    std::mutex m_mutex;
    libvlc_instance_t* m_instance = nullptr;
    bool m_tried = false;
    void* m_fonts = nullptr; // the text renderer keepFonts() keeps on m_instance
    QStringList m_testingArguments;
};

} // namespace platform
