#pragma once

#include <functional>
#include <memory>

#include <QObject>
#include <QString>

#include "foundation/FileDescriptor.h"

namespace platform {
class DispatchQueue;
class ReplacingFile;
} // namespace platform

// The sessions' slow file work, off the main thread, and which file errors a
// client may retry.
class FtpFileWork
{
public:
    FtpFileWork() = delete;

    // One worker for all sessions, so that their file work never holds more
    // than one thread (and what a thread holds) however many sessions run.
    static platform::DispatchQueue& queue();
    // Closes `fd` on the worker (nothing for none).
    static void closeLater(platform::FileDescriptor fd);
    // Lets go of an upload's unfinished file on the worker, after any flush
    // of it there: its hidden file stays (ReplacingFile::release()), for the
    // caller to keep or remove by name.
    static void letGoLater(std::shared_ptr<platform::ReplacingFile> file);
    // Removes the name (a symlink itself, never what it leads to). Freeing
    // the pages of a large file that loses its last name can take the
    // kernel most of a second: the file is held open while its name goes,
    // and its last close runs on the worker, never on the caller's thread.
    static bool removeFile(const QString& path);
    // What became of a finished upload handed to placeFinishedUpload().
    enum class Placement {
        Placed, // under its name, and on the disk with its folder
        PlacedFolderNotFlushed, // under its name, but its folder's flush failed
        Failed, // not renamed (the temporary is removed); the old file is as it was
    };
    struct FinishedUpload
    {
        // The upload's file, written in full and flushed (finishWriting()),
        // set to swap out the file it replaces.
        std::shared_ptr<platform::ReplacingFile> file;
        QString target; // the name it takes
    };
    // Commits the finished upload, never over a folder; the old file is
    // removed as removeFile() does. Uploads that finish while others are
    // placed are committed together (ReplacingFile::commitEach), each folder
    // flushed once for them all. `done` is called on the main thread, unless
    // `context` is gone by then.
    static void placeFinishedUpload(
        const FinishedUpload& upload, QObject* context, std::function<void(Placement)> done);
    // A sheet whose file a client replaces keeps its formatting file, which
    // belongs to the old contents: its time is set before the new file's
    // (less the sheet's allowance for coarse clocks), so that the sheet's
    // next open sets it aside and tells, as for any file another program
    // wrote. Done before the new file takes the name, so a kill between the
    // two never leaves it applied to the new file. False when it could not
    // be marked: the upload then keeps the old file.
    static bool markFormattingAsEarlier(const QString& target, const QString& newFile);
    // Whether trying the same again may help: a missing or forbidden name
    // never changes by itself, and a client that retries 450 would retry
    // for ever.
    static bool transientFileError(int error);
};
