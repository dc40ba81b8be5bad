#pragma once

namespace platform {

class MediaPlayer;

// What a player reports, always on the main thread.
class MediaPlayerDelegate
{
public:
    virtual ~MediaPlayerDelegate() = default;
    virtual void mediaPlayerStateChanged(MediaPlayer* player) = 0;
    virtual void mediaPlayerTimeChanged(MediaPlayer* player) = 0;
};

} // namespace platform
