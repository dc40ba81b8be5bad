#pragma once

#include <cstdint>

// Between the engine's video output, built into this program as one of the
// engine's modules (its source sees only the engine's headers), and the
// players (which see only Qt's). The output hands each decoded picture over
// as it lies in the engine's memory, so the pixels are never copied before
// they are shown.
namespace platform::pictureoutput {

// The output's name, as the engine's "--vout" argument takes it.
extern const char kModuleName[];

// One picture, held for the receiver until `release(handle)`.
struct Picture
{
    int sampling = 0; // VideoFrame::Sampling: 0 4:2:0, 1 4:2:2, 2 4:4:4
    bool fullRange = false;
    int matrix = 0; // VideoFrame::Matrix: 0 BT.601, 1 BT.709, 2 BT.2020
    uint8_t* planes[3] = {}; // Y, U, V from the top left of the stored picture
    int strides[3] = {};
    int lines[3] = {};
    int left = 0; // the shown part of the stored picture
    int top = 0;
    int width = 0;
    int height = 0;
    double pixelAspect = 1.0;
    // When the engine means it to be shown, on its own clock; a picture shown
    // once more (the engine refreshes a still picture now and then) keeps it.
    int64_t date = 0;
    void* handle = nullptr;
    void (*release)(void* handle) = nullptr;
};

// Whether `object`, one of the engine's objects, is the engine player of one
// of our players: an output serves the player it is made for.
bool isPlayer(const void* object);

// Hands a picture to the player on the engine's thread. The picture is
// released once nobody needs it any more (at once when the player is gone
// or has too many pictures on their way).
void deliver(const void* player, const Picture& picture);

} // namespace platform::pictureoutput
