#pragma once

#include <functional>

#include <QString>

#include "foundation/Error.h"
#include "foundation/ReplacingFile.h"

namespace platform {

// Where a download lands: the bytes go into a hidden temporary file beside
// the target and take the target's name only once complete. Replace mode
// renames over an existing file; KeepExisting never replaces and takes the
// next free name instead. A download that fails or is dropped before
// commit() leaves the old file as it was and no partial one.
class DownloadTarget
{
public:
    enum class Mode { Replace, KeepExisting };
    // `nextFreePath` proposes another name when KeepExisting finds one taken.
    DownloadTarget(const QString& path, Mode mode, std::function<QString(const QString&)> nextFreePath = {});

    // Starts (or starts over) an empty temporary file.
    bool open(Error* error = nullptr);
    bool write(const char* data, qint64 size);
    // open(), then points `sink` (a request's body sink) at write().
    bool openAsSink(std::function<bool(const char* data, qint64 size)>& sink, Error* error = nullptr);
    // Puts the file in place; finalPath() then names it.
    bool commit(Error* error = nullptr);

    QString path() const { return m_path; }
    QString finalPath() const { return m_finalPath; }
    qint64 bytesWritten() const { return m_written; }

    static QString errorDomain(); // "DownloadTarget"

private:
    QString m_path;
    Mode m_mode;
    std::function<QString(const QString&)> m_nextFreePath;
    ReplacingFile m_file;
    QString m_finalPath;
    qint64 m_written = 0;
};

} // namespace platform
