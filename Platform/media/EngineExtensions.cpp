#include "EngineExtensions.h"

#define MODULE_STRING "folivant"

#include <vlc_common.h>
#include <vlc_interface.h>

namespace platform::engineextensions {

// The engine's lists join "dvr-ms" and "evo" into one name; the other
// names are as it lists them.
const char* const kPlayable[] = {EXTENSIONS_AUDIO_CSV, EXTENSIONS_VIDEO_CSV, "dvr-ms", "evo", nullptr};

} // namespace platform::engineextensions
