#pragma once

struct libvlc_instance_t;

// Between the engine's own headers, which define macros that clash with Qt's,
// and the media layer: the engine's subtitle text renderer, kept loaded.
namespace platform::enginefonts {

// Loads the engine's text renderer once, as every picture output of a playback
// does twice. The font database the renderer reads is built when the first
// renderer of the process loads and dropped when the last one goes, so while
// this one is kept each playback's renderers find it built. Null when the
// engine has no text renderer.
void* keep(libvlc_instance_t* engine);
// Lets the renderer kept by keep() go; before the engine is released.
void release(void* kept);

} // namespace platform::enginefonts
