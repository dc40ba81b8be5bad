#pragma once

#include <QString>

namespace platform {

// Turns a name a remote peer chose (a cloud service's file name) into one
// file name that is safe to join onto a local folder: "/", "\", NUL and
// control characters become "_", a leading "." becomes "_" (no hidden files,
// no "." or ".."), the empty name is "_", and the result is at most
// kMaxFileNameBytes bytes of UTF-8, shortened before its extension.
QString safeFileName(const QString& remoteName);

inline constexpr int kMaxFileNameBytes = 255;

} // namespace platform
