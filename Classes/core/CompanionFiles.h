#pragma once

#include <QString>

#include "foundation/Error.h"

// The hidden companions that travel with a document when it is copied,
// moved, renamed or deleted: the thumbnail of any file, the formatting
// companion of a "csv" file and the plain-text companion of an "rta", "rtf"
// or "rtfd" file (extensions in any case). Rich-text documents that differ
// only in their extension share one plain-text companion, which goes when
// the last of them goes.
class CompanionFiles
{
public:
    CompanionFiles() = delete;

    // Moves the companions of the document that went from `fromPath` to
    // `toPath`; missing companions are skipped, an existing file at a
    // companion's new name is never replaced, and a companion the new name's
    // kind has none of is removed.
    static void moveAlong(const QString& fromPath, const QString& toPath);
    // Moves the document at `fromPath` to `toPath` (in the same folder) with
    // its companions, never replacing an item. Refused before anything
    // moves, with the reason, when a companion that holds something of the
    // user's (a sheet's formatting) cannot take its new name. A kill between
    // the renames is settled by the folder's sweep (HiddenTemporary), so the
    // document and its formatting stay a pair. False with NotSynced when all
    // moved but the folder's flush failed.
    static bool moveWithCompanions(
        const QString& fromPath, const QString& toPath, platform::Error* error = nullptr);
    // Copies the companions of the document copied from `fromPath` to
    // `toPath`; an existing file at a new companion name is kept.
    static void copyAlong(const QString& fromPath, const QString& toPath);
    // Removes the companions of the document at `path`; false with the
    // first failure's reason when one stays.
    static bool removeAlong(const QString& path, platform::Error* error = nullptr);
    // What ended operations left in `folder` (not below it): their hidden
    // temporaries (HiddenTemporary::removeStale), and companions whose
    // document is gone (a delete cut short), with what a sheet's save set
    // aside beside its formatting. Nothing of the second kind goes while an
    // operation in the folder is under way. Answers how many went.
    static int removeLeftovers(const QString& folder);
    // Removes the companions made again from the document at `path` (its
    // thumbnail, its plain-text copy) once its contents were replaced; its
    // formatting stays. Failures are ignored.
    static void removeDerivedAlong(const QString& path);
    // Whether a document named `name` has companions besides its thumbnail
    // that a move takes along.
    static bool hasCompanionsBesidesThumbnail(QStringView name);
};
