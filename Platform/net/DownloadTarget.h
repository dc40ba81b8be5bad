#pragma once

#include <atomic>
#include <functional>

#include <QByteArray>
#include <QString>

#include "foundation/Error.h"
#include "foundation/ReplacingFile.h"

namespace platform {

struct HttpRequest;

// Where a download lands: the bytes go into a hidden temporary file beside
// the target and take the target's name only once complete. Replace mode
// renames over an existing file; KeepExisting never replaces and takes the
// next free name instead. A download that fails or is dropped before
// commit() leaves the old file as it was and no partial one.
//
// write() puts the bytes on the disk on the thread that calls it: a reply
// receives a download on a connection thread of its own and writes there, so
// the disk is never written on the thread that owns the target, and a slow
// disk holds back the reading, which holds back the sender. open(), commit()
// and the destructor belong to the owner's thread; write() may be called from
// one other thread between open() and the end of the transfer.
class DownloadTarget
{
public:
    enum class Mode { Replace, KeepExisting };

    // `nextFreePath` proposes another name when KeepExisting finds one taken.
    DownloadTarget(const QString& path, Mode mode, std::function<QString(const QString&)> nextFreePath = {});
    ~DownloadTarget();
    DownloadTarget(const DownloadTarget&) = delete;
    DownloadTarget& operator=(const DownloadTarget&) = delete;

    // Starts (or starts over) an empty temporary file.
    bool open(Error* error = nullptr);
    // Writes the bytes; false once a write has failed.
    bool write(const QByteArray& data);
    // open(), then points the request's body sink at write(), called on the
    // reply's connection thread.
    bool openAsSink(HttpRequest& request, Error* error = nullptr);
    // Puts the written file in place; finalPath() then names it.
    bool commit(Error* error = nullptr);
    // commit() for a request that may have no target: true, with `finalPath`
    // set to where the file now is, when there is none or it committed.
    static bool commitAny(DownloadTarget* target, QString* finalPath, Error* error);

    QString path() const { return m_path; }
    QString finalPath() const { return m_finalPath; }
    qint64 bytesWritten() const { return m_written.load(); }

    // Runs before each piece is written; a false return fails that write as
    // a full disk would. For tests.
    void setWriteHook(std::function<bool(qint64 size)> hook) { m_writeHook = std::move(hook); }

    enum ErrorCode : int { OpenFailed = 1, WriteFailed = 2 };
    static QString errorDomain(); // "DownloadTarget"

private:
    QString m_path;
    Mode m_mode;
    std::function<QString(const QString&)> m_nextFreePath;
    std::function<bool(qint64)> m_writeHook;
    ReplacingFile m_file;
    QString m_finalPath;
    std::atomic<qint64> m_written = 0;
    std::atomic<bool> m_failed = false;
};

inline QString errorDomainOf(DownloadTarget::ErrorCode)
{
    return DownloadTarget::errorDomain();
}

} // namespace platform
