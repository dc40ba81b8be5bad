#pragma once

#include <optional>

#include <QString>

namespace platform {

// Turns a name a remote peer chose (a cloud service's file name) into one
// file name that is safe to join onto a local folder: "/", "\", NUL and
// control characters become "_", a leading "." becomes "_" (no hidden files,
// no "." or ".."), the empty name is "_", and the result is at most
// kMaxFileNameBytes bytes of UTF-8, shortened before its extension.
QString safeFileName(const QString& remoteName);

inline constexpr int kMaxFileNameBytes = 255;

// Where a remote item of that name lands in `folder`: the folder joined with
// the safe name, confined to the folder; nullopt when it would leave it (a
// symlink leading out) or the folder is missing.
std::optional<QString> safeTargetPath(const QString& folder, const QString& remoteName);

} // namespace platform
