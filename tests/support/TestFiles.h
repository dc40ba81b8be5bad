#pragma once

#include <string>

#include <QByteArray>
#include <QString>

// Small file helpers of the core tests, all inside the test's scratch folder.
namespace testfiles {

// The path of `relative` in the scratch folder; its parent folder is made.
QString pathIn(const QString& relative);
// A folder in the scratch folder, made when missing.
QString makeFolder(const QString& relative);
// Writes `bytes` to root/relative (parents made) and returns that path.
QString makeFile(const QString& root, const QString& relative, const QByteArray& bytes);
void writeFile(const QString& path, const QByteArray& bytes);
// The file's bytes; "<missing>" when it can't be read.
QByteArray readFile(const QString& path);
// Every path below the folder (hidden ones too), sorted, one a line.
std::string tree(const QString& root);

// Makes a file or folder refuse writes from this process: immutable when it
// runs as root (whom modes don't stop), read-only by mode otherwise. False
// when the file system allows neither; makeWritable() undoes it.
bool makeUnwritable(const QString& path);
void makeWritable(const QString& path);

} // namespace testfiles
