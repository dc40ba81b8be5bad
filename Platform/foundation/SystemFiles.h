#pragma once

#include <QString>

#include <sys/stat.h>

namespace platform {

// The file system calls that work on descriptors, kept in one place for the
// servers that hand descriptors to their sockets: paths are encoded once,
// every descriptor is opened close-on-exec, an interrupted call is tried
// again, and a failure leaves errno for the caller's reply.
class SystemFiles
{
public:
    SystemFiles() = delete;

    static bool status(const QString& path, struct stat* st);
    // Of the item itself: a symlink is not followed.
    static bool linkStatus(const QString& path, struct stat* st);
    static bool descriptorStatus(int fd, struct stat* st);
    static bool isFolder(const QString& path);

    // open(2) with `flags`; -1 when it fails.
    static int open(const QString& path, int flags, unsigned mode = 0666);
    static void close(int fd);
    static bool setMode(int fd, unsigned mode);
    // Cuts the file at `offset` and places the descriptor there.
    static bool truncateAt(int fd, qint64 offset);
    static bool seekToEnd(int fd);

    // Removes the name; a symlink goes itself, never what it leads to.
    static bool removeFile(const QString& path);
    // Removes an empty folder only.
    static bool removeFolder(const QString& path);
};

} // namespace platform
