#include "support/TestFiles.h"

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
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext())
        paths.append(QDir(root).relativeFilePath(it.next()));
    paths.sort();
    return paths.join(QLatin1Char('\n')).toStdString();
}

} // namespace testfiles
