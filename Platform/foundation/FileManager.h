#pragma once

#include <optional>

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "foundation/Error.h"

namespace platform {

// File-system operations with the guarantees the application relies on:
// copies and moves never replace an existing item, deletes never follow
// symlinks, and failures come back as an Error with a readable description.
//
// Every operation that changes the file system refuses an empty or relative
// path (InvalidName): an absent folder must never turn into an operation on
// the process's working folder or the file-system root.
class FileManager
{
public:
    enum ErrorCode : int {
        // Something the operation needs is missing (no private folder).
        Unavailable = 1,
        InvalidName = 2,
        NoSuchFile = 4,
        ReadFailed = 256,
        ReadPermissionDenied = 257,
        WriteFailed = 512,
        PermissionDenied = 513,
        FileExists = 516,
        OutOfSpace = 640,
        ReadOnlyVolume = 642,
        // Done, but the folder's flush failed: it may not be on the disk.
        NotSynced = 650,
    };

    static QString errorDomain(); // "FileManager"

    // Whether something is at the path, symlinks included (a dangling symlink
    // exists). *isDirectory is true only for a real folder, never for a
    // symlink to one, so walks do not leave the tree they walk.
    static bool fileExists(const QString& path, bool* isDirectory = nullptr);

    // With intermediates, missing parents are made and an existing folder is
    // success; without, the parent must exist and the path must be free.
    static bool createDirectory(const QString& path, bool withIntermediates, Error* error = nullptr);

    // Copies a file, symlink (as a symlink) or folder (recursively) to a path
    // that must be free; keeps permissions and modification times. A failed
    // copy leaves nothing at the destination.
    static bool copyItem(const QString& from, const QString& to, Error* error = nullptr);

    // Moves or renames; never replaces an existing file or folder. Across file
    // systems it copies, then removes the source.
    static bool moveItem(const QString& from, const QString& to, Error* error = nullptr);
    // The move used where the file system lacks the no-replace rename: a hard
    // link, or a placeholder that claims the new name, then a plain rename.
    // Still never replaces. Called by moveItem; public so tests can reach it.
    static bool moveItemWithoutNoReplaceRename(
        const QString& from, const QString& to, Error* error = nullptr);

    // Removes a file, symlink or folder with everything in it. Symlinks are
    // unlinked, never entered.
    static bool removeItem(const QString& path, Error* error = nullptr);

    // Modification dates follow symlinks (the date of what the link shows).
    static bool setModificationDate(const QString& path, const QDateTime& date, Error* error = nullptr);
    static std::optional<QDateTime> modificationDate(const QString& path);

    // The process's file mode creation mask (umask), read without changing it:
    // a file made under a private name and then published gets 0666 less it,
    // a folder 0777 less it, as if it had been made in place.
    static unsigned creationMask();

    // Entry names in file-system order, without "." and "..".
    static QStringList contentsOfDirectory(const QString& path, Error* error = nullptr);
    // Relative paths of everything below the folder at any depth, each folder
    // before its contents; symlinks are listed but not followed. Empty when the
    // folder cannot be read.
    static QStringList subpathsOfDirectory(const QString& path);

    // The error for a failed system call (errno) while doing `operation` to
    // the item at `path`.
    enum class Operation { Copy, Move, Remove, Create, Read, Write };
    static Error errorFromErrno(int errnoValue, Operation operation, const QString& path);

private:
    // copyItem, with its errors told as `operation` (a move across file
    // systems is a copy).
    static bool copyItemFor(Operation operation, const QString& from, const QString& to, Error* error);
};

inline QString errorDomainOf(FileManager::ErrorCode)
{
    return FileManager::errorDomain();
}

} // namespace platform
