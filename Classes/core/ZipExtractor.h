#pragma once

#include <QString>

#include "foundation/Error.h"

// Extracts zip archives with minizip into a folder without ever writing
// outside it or replacing what is there.
class ZipExtractor
{
public:
    static QString errorDomain(); // "ZipArchive"

    // Extracts every entry of the archive into `destinationFolder`, in archive
    // order: "\" separators are read as "/", entries that are absolute, name a
    // ".." or lead through a symlink are skipped, existing files are kept,
    // modification times are set from the entries. An entry that fails to
    // read or to match its checksum leaves no file behind; the first such
    // failure is reported once, after the remaining entries were extracted.
    // False also when the archive can't be opened or an entry's header can't
    // be read (which ends the extraction there).
    // *keptCount, when given, gets the number of files not extracted because
    // an item of their name was there; *extractedCount the files written.
    static bool extractArchive(const QString& archivePath, const QString& destinationFolder,
        platform::Error* error = nullptr, int* extractedCount = nullptr, int* keptCount = nullptr);

    // An entry name as stored: UTF-8 when valid (flagged or not), otherwise
    // CP437, the format's old default.
    static QString decodeEntryName(const QByteArray& name);
};
