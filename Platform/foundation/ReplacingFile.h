#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>

#include <QList>
#include <QString>

class QFileDevice;

namespace platform {

// The one way a file is replaced. It is written in full under a hidden
// temporary name beside its target (HiddenTemporary's, which always fits in
// a name and which the folder sweep removes after a kill), made with the
// replaced file's mode, group (where the writer may set it) and extended
// attributes (ACLs among them) before its first byte, synced to the disk,
// and only then renamed
// over the target; the folder is synced after the rename. Readers see the old
// contents or the new ones, never a part, and a commit that answers true has
// put the new contents on the disk. A target that is a symlink is written
// through: the file it leads to is replaced and the link kept. A writer fed
// from elsewhere (an upload from a socket) fills the temporary through
// descriptor() and commits it the same way.
class ReplacingFile
{
public:
    // Whether the contents must survive a power cut once committed: files
    // made again from others (thumbnails) skip the syncs.
    enum class Durability { Synced, Rebuildable };

    explicit ReplacingFile(const QString& path, Durability durability = Durability::Synced);
    ~ReplacingFile(); // an uncommitted file is removed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    // Fails before anything is written when the target's name is too long,
    // when the target is read-only by its mode or has other names (hard
    // links; both with errno EPERM), or when its mode or attributes cannot
    // be carried over.
    // `kind` names the hidden temporary (HiddenTemporary's kinds).
    bool open(const QString& kind = QStringLiteral("tmp"));
    // In place of open(): takes over the temporary an earlier writer left
    // (an interrupted upload that a client resumes), which keeps what it
    // holds and is given the target's mode and attributes again. A resume
    // that fails leaves that file where it is; errno as for open().
    bool resume(const QString& temporaryPath);
    bool write(const char* data, size_t size);
    // The open temporary, for writers that take a device (unbuffered).
    QFileDevice& device();
    // The open temporary's descriptor, for a writer that fills it itself (an
    // upload written from a socket on another thread); it stays the
    // ReplacingFile's, closed by finishWriting(), commit() or cancel().
    int descriptor() const { return m_fd; }
    // The hidden name the new contents have until they take the target's.
    QString temporaryPath() const { return m_temporaryPath; }
    // Lets go of the temporary without removing it: it keeps what was
    // written under the name returned (empty when there is none), for a
    // later resume().
    QString release();
    // Puts what was written on the disk and closes the file, which then
    // waits under its hidden name: a writer that holds the file (a sheet's
    // sidecar, while the sheet is written) pays for the sync beforehand.
    // commit() calls it when no one did.
    bool finishWriting();
    // Syncs, renames over the target, syncs the folder. A failed sync of the
    // file keeps the old file; a failed sync of the folder is told although
    // the file has its name (isInPlace()).
    bool commit();
    // Commits each file on its own, as commit() does, but syncs each folder
    // once for all of them (uploads that finish together). False when any
    // failed: each file's isInPlace() and errorString() tell.
    static bool commitEach(const QList<ReplacingFile*>& files);
    // Whether the last commit gave the new contents the target's name.
    bool isInPlace() const { return m_inPlace; }
    // A commit swaps names with the file it replaces instead of renaming
    // over it, and leaves that file at replacedFileLeft() for the caller to
    // remove: a rename over a file makes ext4 write the whole new file out
    // first, and freeing a large file's pages can take long.
    void setSwapsOutReplaced(bool swaps) { m_swapsOutReplaced = swaps; }
    QString replacedFileLeft() const { return m_replacedFileLeft; }
    // Gives the file the target's name only while no item has it, else the
    // first name `nextFreePath` proposes (called with the name just refused)
    // that is free; never replaces anything. *finalPath gets the name used.
    bool commitWithoutReplacing(
        const std::function<QString(const QString&)>& nextFreePath, QString* finalPath);
    // Commits files in one folder (a document and its companion) as one
    // replacement: after a kill all of them have their new contents or none
    // (HiddenTemporary::replaceTogether). False with the first file's
    // errorString() set when they were not all put in place.
    static bool commitTogether(const QList<ReplacingFile*>& files);
    // Drops what was written; the target stays as it was.
    void cancel();
    QString errorString() const { return m_error; }
    // Gives the new file this mode in place of the replaced file's (a file
    // only its owner may read); call before open().
    void setMode(unsigned mode) { m_mode = mode; }
    // The path the new contents take (the symlink's file for a symlink).
    QString targetPath() const { return m_path; }

    // An empty file beside `target` under a hidden temporary name
    // (HiddenTemporary's, with `suffix`), made with `mode` (less the umask);
    // -1 with errno when none can be made.
    static int createTemporaryBeside(
        const QString& target, const QString& suffix, QString* temporaryPath, unsigned mode = 0666);
    // Then gives that file, written in full, the name `target` atomically and
    // never over a folder (false with EISDIR). An existing file swaps names
    // with it and is left at `temporaryPath` for the caller to remove
    // (*oldFileLeft true): a rename over it would make ext4 write the whole
    // new file out first. No syncs: commit() with setSwapsOutReplaced() is
    // the whole replacement.
    static bool exchangeInto(const QString& temporaryPath, const QString& target, bool* oldFileLeft);

    // Whether a file can be named `path`: its last component fits in a name.
    // Otherwise *reason says the name is too long.
    static bool nameFits(const QString& path, QString* reason = nullptr);

private:
    bool fail(int errnoValue);
    bool failWith(const QString& reason);
    void discard();
    // open() and resume(): a new temporary of `kind`, or `existing`.
    bool start(const QString& kind, const QString& existing);
    // Gives the written file the target's name; no folder sync.
    bool putInPlace();

    QString m_path;
    Durability m_durability;
    std::optional<unsigned> m_mode;
    std::optional<unsigned> m_setIdMode; // given again once written
    QString m_temporaryPath;
    int m_fd = -1;
    bool m_finished = false;
    bool m_inPlace = false;
    bool m_swapsOutReplaced = false;
    QString m_replacedFileLeft;
    qint64 m_written = 0; // by write()
    qint64 m_sentToDisk = 0; // of that, handed to the disk's writeback
    std::unique_ptr<QFileDevice> m_device;
    QString m_error;
};

} // namespace platform
