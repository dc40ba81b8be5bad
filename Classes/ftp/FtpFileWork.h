#pragma once

#include <QString>

namespace platform {
class DispatchQueue;
}

// The sessions' slow file work, off the main thread, and which file errors a
// client may retry.
class FtpFileWork
{
public:
    FtpFileWork() = delete;

    // One worker for all sessions, so that their file work never holds more
    // than one thread (and what a thread holds) however many sessions run.
    static platform::DispatchQueue& queue();
    // Closes `fd` on the worker (nothing for -1).
    static void closeLater(int fd);
    // Removes the name (a symlink itself, never what it leads to). Freeing
    // the pages of a large file that loses its last name can take the
    // kernel most of a second: the file is held open while its name goes,
    // and its last close runs on the worker, never on the caller's thread.
    static bool removeFile(const QString& path);
    // Gives the finished upload at `temporary` the name `target` with
    // ReplacingFile's exchange, never over a folder; the old file is removed
    // as removeFile() does. Runs on the worker.
    static bool putInPlace(const QString& temporary, const QString& target);
    // Whether trying the same again may help: a missing or forbidden name
    // never changes by itself, and a client that retries 450 would retry
    // for ever.
    static bool transientFileError(int error);
};
