#pragma once

#include <QString>

namespace platform {

// What makes a write survive a power cut: the file's own data and, after a
// rename or a new entry, the folder that names it (rename(2) alone is
// atomic, not durable). Each answers false with the system's reason in
// *reason.
namespace DiskSync {

bool syncDescriptor(int fd, QString* reason = nullptr);
bool syncFile(const QString& path, QString* reason = nullptr);
bool syncFolder(const QString& folder, QString* reason = nullptr);
// Every file and folder at and below `path` and the folder that holds it
// (a folder's whole file system is synced: see the source).
bool syncTree(const QString& path, QString* reason = nullptr);

} // namespace DiskSync

} // namespace platform
