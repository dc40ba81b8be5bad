#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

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
// The disk is written on a thread of the target's own, so a slow disk never
// holds up the thread that receives: write() queues the bytes, and a reply
// stops reading while more than kMaxQueued bytes wait. open(), commit() and
// the destructor belong to the one thread that owns the target; write() and
// isBacklogged() may also be called from one other thread between open() and
// the end of the transfer (a reply's connection thread).
class DownloadTarget
{
public:
    enum class Mode { Replace, KeepExisting };
    static constexpr qint64 kMaxQueued = 4 * 1024 * 1024;

    // `nextFreePath` proposes another name when KeepExisting finds one taken.
    DownloadTarget(const QString& path, Mode mode, std::function<QString(const QString&)> nextFreePath = {});
    ~DownloadTarget();
    DownloadTarget(const DownloadTarget&) = delete;
    DownloadTarget& operator=(const DownloadTarget&) = delete;

    // Starts (or starts over) an empty temporary file.
    bool open(Error* error = nullptr);
    // Queues the bytes for the disk (shared, not copied); false once an
    // earlier write has failed.
    bool write(const QByteArray& data);
    // Whether more than kMaxQueued bytes wait for the disk.
    bool isBacklogged() const;
    // open(), then points the request's body sink at write() and holds its
    // reading back while the disk is behind.
    bool openAsSink(HttpRequest& request, Error* error = nullptr);
    // Waits for the queued bytes to be written, then puts the file in place;
    // finalPath() then names it.
    bool commit(Error* error = nullptr);

    QString path() const { return m_path; }
    QString finalPath() const { return m_finalPath; }
    qint64 bytesWritten() const { return m_written.load(); }

    // Runs on the writer thread before each piece is written; a false return
    // fails that write as a full disk would. For tests.
    void setWriteHook(std::function<bool(qint64 size)> hook) { m_writeHook = std::move(hook); }

    static QString errorDomain(); // "DownloadTarget"

private:
    void writeQueued(); // the writer thread
    // Ends the writer thread, dropping what it has not written.
    void stopWriter();

    QString m_path;
    Mode m_mode;
    std::function<QString(const QString&)> m_nextFreePath;
    std::function<bool(qint64)> m_writeHook;
    ReplacingFile m_file;
    QString m_finalPath;
    std::atomic<qint64> m_written = 0; // queued so far

    mutable std::mutex m_mutex;
    std::condition_variable m_work; // the writer waits for bytes or the end
    std::condition_variable m_drained; // commit() waits for the queue to empty
    std::deque<QByteArray> m_queue;
    qint64 m_queued = 0; // bytes queued or being written
    bool m_stopping = false;
    bool m_failed = false;
    std::thread m_writer;
};

} // namespace platform
