#pragma once

#include <cstddef>
#include <functional>

#include <QString>

namespace platform {

// Writes a file in full beside its target and renames it over the target on
// commit, so that readers see the old contents or the new ones, never a part.
// Unlike QSaveFile it does not wait for the data to reach the disk: it is for
// large files that can be made again from the document they belong to.
// A new file gets the usual permissions, a replaced one keeps its own.
class ReplacingFile
{
public:
    explicit ReplacingFile(const QString& path);
    ~ReplacingFile(); // an uncommitted file is removed
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;

    bool open();
    bool write(const char* data, size_t size);
    bool commit();
    // Gives the file the target's name only while no item has it, else the
    // first name `nextFreePath` proposes (called with the name just refused)
    // that is free; never replaces anything. *finalPath gets the name used.
    bool commitWithoutReplacing(
        const std::function<QString(const QString&)>& nextFreePath, QString* finalPath);
    QString errorString() const { return m_error; }

private:
    bool fail(int errnoValue);
    // Closes the written file before it takes a name.
    bool closeWritten();
    void discard();

    QString m_path;
    QString m_temporaryPath;
    int m_fd = -1;
    QString m_error;
};

} // namespace platform
