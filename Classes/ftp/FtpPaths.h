#pragma once

#include <optional>

#include <QString>
#include <QStringView>

// Where the paths a session's commands name lead. `root` is the session's
// root and `currentDir` its current folder, both clean absolute paths. A
// backslash is part of a name, as everywhere on this system.

// The path an argument names: from the root when it starts with "/", else
// from the current folder, with "." and ".." resolved by text.
QString ftpArgumentPath(const QString& root, const QString& currentDir, const QString& argument);

// The path argument of LIST and NLST: the argument without its leading
// option words ("-la"); empty for the current folder. *all tells whether an
// option word asks for hidden names ("a" or "A" in it).
QString ftpListingArgument(const QString& argument, bool* all = nullptr);

// The program's own hidden files, which no listing shows and no command
// reaches: a document's companions and the temporaries written beside a
// file before it takes its name (uploads' among them).
bool ftpIsPrivateName(QStringView name);

// Whether the name holds a control character (U+0000 to U+001F, U+007F):
// such names are refused wherever a client names a new item.
bool ftpHasControlCharacter(QStringView name);

// The real path for a path at or below the root, symlinks inside the root
// resolved; nullopt for any other path, one a symlink leads out of the root
// or an empty root. With `itemItself` the last component is kept as named: a
// symlink is the link itself, never its target.
std::optional<QString> ftpConfinedPath(const QString& root, const QString& path, bool itemItself);
