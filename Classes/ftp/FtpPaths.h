#pragma once

#include <optional>

#include <QString>

// Where the paths a session's commands name lead. `root` is the session's
// root and `currentDir` its current folder, both clean absolute paths. A
// backslash is part of a name, as everywhere on this system.

// The path an argument names: from the root when it starts with "/", else
// from the current folder, with "." and ".." resolved by text.
QString ftpArgumentPath(const QString& root, const QString& currentDir, const QString& argument);

// The path argument of LIST and NLST: the argument without its leading
// option words ("-la"); empty for the current folder.
QString ftpListingArgument(const QString& argument);

// The real path for a path at or below the root, symlinks inside the root
// resolved; nullopt for any other path, one a symlink leads out of the root
// or an empty root. With `itemItself` the last component is kept as named: a
// symlink is the link itself, never its target.
std::optional<QString> ftpConfinedPath(const QString& root, const QString& path, bool itemItself);
