/*
 * Builds paths, folders and files under testsupport::tempFolder and reads them back. It lists a
 * folder as sorted text for comparisons, and makes paths unwritable in a way that also stops root
 * by using the immutable flag.
 */
#include "support/TestFiles.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStringList>

#include <gtest/gtest.h>

#include "support/TestEnvironment.h"

namespace testfiles {

QString pathIn(const QString& relative)
{
    const QString path = QDir(testsupport::tempFolder()).filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    return path;
}

QString makeFolder(const QString& relative)
{
    const QString path = QDir(testsupport::tempFolder()).filePath(relative);
    QDir().mkpath(path);
    return path;
}

// root may lie outside the scratch folder. The parents are made here because writeFile below does
// not make them.
QString makeFile(const QString& root, const QString& relative, const QByteArray& bytes)
{
    const QString path = QDir(root).filePath(relative);
    QDir().mkpath(QFileInfo(path).path());
    writeFile(path, bytes);
    return path;
}

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    file.write(bytes);
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

std::string tree(const QString& root)
{
    QStringList paths;
    // Folders appear as entries of their own, and sorting makes the listing independent of
    // directory order.
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(root).relativeFilePath(it.next()));
    paths.sort();
    return paths.join(QLatin1Char('\n')).toStdString();
}

namespace {

bool setImmutable(const QString& path, bool immutable)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    // Reads the inode flags and changes only the immutable bit, leaving the others as they were.
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

} // namespace

bool makeUnwritable(const QString& path)
{
    // Root gets the immutable flag; an ordinary user falls back to clearing every write bit.
    if (::geteuid() == 0)
        return setImmutable(path, true);
    QFile file(path);
    return file.setPermissions(
        file.permissions() & ~(QFile::WriteOwner | QFile::WriteUser | QFile::WriteGroup | QFile::WriteOther));
}

void makeWritable(const QString& path)
{
    // Failures are ignored. As non-root, only the owner and user write bits come back, not group
    // or other.
    if (::geteuid() == 0) {
        setImmutable(path, false);
        return;
    }
    QFile file(path);
    file.setPermissions(file.permissions() | QFile::WriteOwner | QFile::WriteUser);
}

} // namespace testfiles
