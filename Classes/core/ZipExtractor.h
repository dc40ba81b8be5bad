#pragma once

#include <QList>
#include <QString>

#include "foundation/Error.h"

// Extracts zip archives with minizip into a folder without ever writing
// outside it or replacing what is there.
class ZipExtractor
{
public:
    static QString errorDomain(); // "ZipArchive"

    // An entry left out, and why.
    struct Omission
    {
        enum Reason { NameTooLong, NameTaken, Encrypted, NotNamed };
        QString name;
        Reason reason;
        QString detail = {}; // the system's reason, for NotNamed
    };
    struct Outcome
    {
        int extracted = 0; // files written
        int kept = 0; // files not extracted because an item of their name was there
        QList<Omission> leftOut;
    };

    // Extracts every entry of the archive into `destinationFolder`, in archive
    // order: "\" separators are read as "/", entries that are absolute, name a
    // ".." or lead through a symlink are skipped, existing files are kept,
    // modification times are set from the entries. An entry that fails to
    // read or to match its checksum leaves no file behind; the first such
    // failure is reported once, after the remaining entries were extracted.
    // Entries whose names can't be made here, that are encrypted, or whose
    // written file can't be given its name (a failing disk) are left out and
    // listed in *outcome. The files are on the disk before it answers: a
    // failed flush is a failure. False also when the archive can't be
    // opened, its declared sizes exceed the free space (before anything is
    // written), a write fails, an entry inflates past its declared size or an
    // entry's header can't be read; all but the first end the extraction.
    static bool extractArchive(const QString& archivePath, const QString& destinationFolder,
        platform::Error* error = nullptr, Outcome* outcome = nullptr);

    // What was left out and why, for the user; empty when nothing was.
    static QString describeLeftOut(const QList<Omission>& leftOut);

    // An entry name as stored: UTF-8 when valid (flagged or not), otherwise
    // CP437, the format's old default.
    static QString decodeEntryName(const QByteArray& name);
};
