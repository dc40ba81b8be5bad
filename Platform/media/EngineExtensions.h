#pragma once

// Between the engine's own headers, which define macros that clash with Qt's,
// and the media layer: what the engine knows of its files.
namespace platform::engineextensions {

// The extensions of the audio and video files the engine plays, as its own
// interfaces offer them to open: lower case, without the dot; the list ends
// with a null pointer.
extern const char* const kPlayable[];

} // namespace platform::engineextensions
