#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include <QByteArray>
#include <QString>
#include <QUrl>

#include "foundation/Error.h"

namespace platform {

class ReplacingFile;

// The base of every document: a file URL, open, save, revert and close,
// change tracking and a document state. Subclasses turn bytes into their
// contents (loadFromContents) and back (contentsForType).
//
// Threads: each operation does its file work synchronously on the thread that
// calls it (callers start every operation on the document queue). The
// completion handler is then called on the thread that asked: posted to the
// main event loop when the call came from the main thread, called directly
// otherwise (so a call made on a serial queue completes on that queue, after
// the work). Documents are held as std::shared_ptr.
class PlatformDocument : public std::enable_shared_from_this<PlatformDocument>
{
public:
    using CompletionHandler = std::function<void(bool success)>;

    // ForCreating and ForOverwriting both replace what is at the URL;
    // ForCreatingNew writes a file that must not exist yet and never replaces
    // one, even one that appears while it is written.
    enum class SaveOperation { ForCreating = 0, ForOverwriting = 1, ForCreatingNew = 2 };
    // The codes of the errors in errorDomain().
    enum ErrorCode : int {
        NoSuchFile = 4,
        ReadFailed = 256,
        WriteFailed = 512,
        ChangedByAnotherProgram = 4096
    };
    enum class ChangeKind { Done = 0, Undone = 1, Redone = 2, Cleared = 3 };
    // State flags; Normal is none of them.
    enum StateFlag {
        Normal = 0,
        Closed = 1 << 0,
        InConflict = 1 << 1,
        SavingError = 1 << 2,
        EditingDisabled = 1 << 3,
    };

    explicit PlatformDocument(const QUrl& fileUrl);
    virtual ~PlatformDocument();

    PlatformDocument(const PlatformDocument&) = delete;
    PlatformDocument& operator=(const PlatformDocument&) = delete;

    static QString errorDomain(); // "Document"

    QUrl fileURL() const;
    QString filePath() const;
    // The file's name with its extension.
    QString localizedName() const;
    // The type handed to loadFromContents / contentsForType for a file: its
    // extension as written (empty when there is none).
    static QString fileTypeForUrl(const QUrl& url);

    int documentState() const;
    bool hasUnsavedChanges() const;
    void updateChangeCount(ChangeKind change);

    // Reads the file; the document is open (Normal) when it succeeds.
    virtual bool open(Error* error = nullptr);
    // Writes the contents to `url` (atomically; see SaveOperation); on
    // success the document belongs to `url`, is open and has no unsaved
    // changes. Overwriting the document's own file fails with
    // ChangedByAnotherProgram, writing nothing, when the file is no longer
    // the one last read or written (see forgetOutsideChanges()).
    virtual bool save(const QUrl& url, SaveOperation operation, Error* error = nullptr);
    // Whether the document's file was replaced, changed or removed since the
    // document last read or wrote it (false when it never did).
    bool fileChangedByAnotherProgram() const;
    // Takes the file as it is now for the version the document knows: this
    // program wrote it another way (a recording), or the user chose to write
    // over another program's change.
    void forgetOutsideChanges();
    // Re-reads `url` and forgets unsaved changes.
    virtual bool revert(const QUrl& url, Error* error = nullptr);
    // Saves unsaved changes to the document's own file, then closes. The
    // document is closed afterwards whatever the save gave.
    virtual bool close(Error* error = nullptr);
    // Undoes the last close when its save failed: the document is in the
    // state it had before that close, its unsaved changes kept, so an editor
    // can stay on it. Does nothing after a close that succeeded.
    virtual void reopenAfterFailedClose();

    // The same operations with a completion handler (see the class comment).
    virtual void openWithCompletionHandler(CompletionHandler handler);
    virtual void saveToURL(const QUrl& url, SaveOperation operation, CompletionHandler handler);
    virtual void revertToContentsOfURL(const QUrl& url, CompletionHandler handler);
    virtual void closeWithCompletionHandler(CompletionHandler handler);

protected:
    // Takes the file's bytes as the document's contents.
    virtual bool loadFromContents(const QByteArray& contents, const QString& typeName, Error* error) = 0;
    // Gives the bytes to write for the type, or nothing on failure.
    virtual std::optional<QByteArray> contentsForType(const QString& typeName, Error* error) = 0;
    // Reads the document at `url` into its contents; the default reads the
    // file whole and hands it to loadFromContents.
    virtual bool readFromURL(const QUrl& url, Error* error);
    // Writes the contents to `url`; the default replaces the file atomically.
    virtual bool writeContents(const QByteArray& contents, const QUrl& url, Error* error);

    // The two ends of a save of the file at `path` written through `file`.
    // startSave opens it or fails with why. finishSave: after a failed write
    // (`reason` says why) the old file stays as it was and the save fails
    // with that reason; otherwise the file takes its name, or the save fails
    // with why it could not.
    static bool startSave(ReplacingFile& file, const QString& path, Error* error);
    static bool finishSave(ReplacingFile& file, const QString& path, const QString& reason, Error* error);

    // Writes the contents under a hidden name beside `url` through
    // writeContents, then gives them the name of `url` unless it is taken.
    bool writeNewContents(const QByteArray& contents, const QUrl& url, Error* error);

    // Calls the handler as the class comment says.
    static void complete(const CompletionHandler& handler, bool success);

private:
    // What identifies the file's version: which file it is, its size and
    // its modification time.
    struct FileStamp
    {
        quint64 device = 0;
        quint64 inode = 0;
        qint64 size = 0;
        qint64 modifiedNs = 0;
        bool operator==(const FileStamp&) const = default;
    };
    static std::optional<FileStamp> stampOf(const QString& path);

    // The document now belongs to `url`, is open and has no unsaved changes;
    // the file there is the version it knows.
    void becomeOpen(const QUrl& url);

    mutable std::mutex m_mutex;
    QUrl m_fileUrl;
    int m_state = Closed;
    int m_changeCount = 0;
    // The state before a close whose save failed, for reopenAfterFailedClose.
    std::optional<int> m_stateBeforeFailedClose;
    // The file as last read or written, if it was.
    std::optional<FileStamp> m_fileStamp;
};

inline QString errorDomainOf(PlatformDocument::ErrorCode)
{
    return PlatformDocument::errorDomain();
}

} // namespace platform
