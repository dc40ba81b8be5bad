#pragma once

#include <QString>

namespace platform {

// Where the application keeps the user's things on this desktop.
namespace StandardLocations {

// The documents folder (the local home): <XDG documents folder>/Folivant,
// or $FOLIVANT_DOCUMENTS_DIR when set (tests). Created on first use.
QString documentsFolder();
// The photo album: <XDG pictures folder>/Folivant, or $FOLIVANT_PICTURES_DIR.
QString photoAlbumFolder();
// A private folder for the application's own data (caches, temporary copies).
QString dataFolder();

} // namespace StandardLocations

} // namespace platform
