#pragma once

#include <optional>

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace platform {

// Path text helpers, and the one check that keeps outside input inside a folder.
// Paths are absolute file-system paths held as text; "/" is the only separator.
namespace Paths {

// How a backslash in a path from outside is read: as a separator (names from
// other systems: archives, browsers) or as part of a name (protocols that
// carry this system's names as they are).
enum class Backslash { Separator, Ordinary };

// Confines a path from outside (a network request, an archive entry, a typed
// or handed-in name) to `root`. `untrusted` is relative to the root; when
// `percentDecoded` is true it is percent-decoded first (once, fully; the result
// must be valid UTF-8). Refused (nullopt): a NUL, an absolute path, an empty,
// "." or ".." component (with Backslash::Separator "\" separates too), a
// symlink that leads out of the root, an empty or relative root, a root that
// does not exist. One trailing separator is allowed ("folder/"). The empty
// text is the root. Returns the absolute path below the root as the caller
// spells the root, with symlinks inside the root resolved; parts that do not
// exist yet are appended as given.
std::optional<QString> confine(const QString& root, const QString& untrusted, bool percentDecoded = false,
    Backslash backslash = Backslash::Separator);

// A single path component that is safe to join onto a folder: not empty,
// not "." or "..", no "/" and no NUL.
bool isSafeChildName(const QString& name);

// The folder joined with the component. An empty folder (an absent home)
// gives an empty result, never "/component" or a relative path. Separators
// are not doubled and a trailing one on the component is dropped
// ("/a/" + "Documents/" gives "/a/Documents").
QString join(const QString& folder, const QString& component);

// The real path with every symlink resolved; nullopt when it does not exist.
std::optional<QString> canonicalPath(const QString& path);

// Whether `path` is `folder` or below it (text comparison of whole components).
bool isInside(const QString& path, const QString& folder);

// A name or path as the file system gives it, as text that turns back into
// the same bytes through encodeName(): UTF-8 where the bytes form valid
// sequences, and each other byte b as the lone surrogate U+DC00 + b. Qt's
// own QFile::encodeName() writes such a surrogate as U+FFFD, the bytes of
// another name: a path that hasUndecodableBytes() goes through encodeName()
// or is refused.
QString decodeName(QByteArrayView bytes);
QByteArray encodeName(const QString& path);
// Whether the text holds a byte of a name that is not valid UTF-8.
bool hasUndecodableBytes(const QString& path);
// The text to show for such a name: each of those bytes as U+FFFD.
QString displayName(const QString& name);

// "/a/b.txt" -> "b.txt"; "/a/b/" -> "b"; "/" -> "/"; "" -> "".
QString lastComponent(const QString& path);
// "/a/b.txt" -> "/a"; "/a" -> "/"; "/" -> "/"; "b.txt" -> "".
QString deletingLastComponent(const QString& path);
// The text after the last "." of the last component: "a.tar.gz" -> "gz",
// "a" -> "", "a." -> "". A name whose only "." is its first character
// (".profile", ".empty") has no extension: the dot marks it hidden.
QString pathExtension(const QString& path);
// "/a/b.txt" -> "/a/b"; "a." -> "a"; ".profile" stays; a trailing "/" is dropped.
QString deletingPathExtension(const QString& path);

} // namespace Paths

} // namespace platform
