#pragma once

#include <QString>

#include "VideoFrame.h"

namespace platform {

// Where a player hands its pictures: on the main thread, a new picture in its
// own pixel size with the shape of its pixels, and the aspect ratio and crop
// the user chose, which the sink applies when it shows the picture.
class VideoSink
{
public:
    virtual ~VideoSink() = default;
    virtual void displayFrame(const VideoFrame& frame, double pixelAspectRatio) = 0;
    // "num:den" texts such as "16:9" or "2.21:1"; empty for the picture's own.
    virtual void setVideoAspectRatio(const QString& ratio) = 0;
    virtual void setVideoCropGeometry(const QString& ratio) = 0;
};

} // namespace platform
