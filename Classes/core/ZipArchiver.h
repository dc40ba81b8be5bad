#pragma once

#include <QString>
#include <QStringList>

#include "foundation/Error.h"

// Writes zip archives with minizip: one deflated entry per file at the default
// level, named by its path below a base folder with "/" separators and marked
// UTF-8, keeping the file's modification time. Folders get no entries. Files
// are read and deflated on every core, in pieces, and written in order.
class ZipArchiver
{
public:
    static QString errorDomain(); // "ZipArchive"

    // Creates a new archive at `archivePath`, which must not exist yet, from
    // `files` (each inside `baseFolder`, in the order given). Symlinks are not
    // followed and, like folders and other special files, not archived. A
    // file that can't be read fails the whole archive: nothing is left at
    // `archivePath` on failure.
    static bool createArchive(const QString& archivePath, const QString& baseFolder, const QStringList& files,
        platform::Error* error = nullptr);
};
