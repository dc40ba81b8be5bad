#pragma once

#include <QString>
#include <QtGlobal>

namespace testsupport {

// A small file system of the test's own: a tmpfs mounted on a folder of the
// scratch folder, unmounted when the object goes. Mounting needs root; when it
// cannot be done, skipReason() says why and the test skips.
class SmallFileSystem
{
public:
    SmallFileSystem(const QString& relativeFolder, qint64 size);
    ~SmallFileSystem();
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    QString skipReason() const { return m_skipReason; }
    QString path() const { return m_path; }
    QString filePath(const QString& name) const;

    // Fills the file system with a hidden file of another program's until
    // about `room` bytes are free (to the page). False when it cannot.
    bool leaveFree(qint64 room);
    qint64 freeBytes() const;
    // Makes the file system refuse every write (a read-only mount).
    bool makeReadOnly();

private:
    QString m_path;
    QString m_skipReason;
    bool m_mounted = false;
};

} // namespace testsupport
