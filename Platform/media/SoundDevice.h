#pragma once

#include <QString>

namespace platform::SoundDevice {

// Whether the engine's sound output would find a device to play on now: a
// PulseAudio (or PipeWire) server that takes connections, or ALSA's
// "default" device. When none answers, `reason` says why in one line. The
// engine tries its device again for every piece of sound it decodes, and
// each failed try writes its errors; a player with no device asks here
// once and then sends its sound nowhere.
bool isAvailable(QString* reason = nullptr);

} // namespace platform::SoundDevice
