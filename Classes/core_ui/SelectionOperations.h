#pragma once

#include <QString>
#include <QStringList>

#include "foundation/Error.h"

namespace platform {
class DispatchQueue;
}

// The file work behind the folder browser's operations on ticked items:
// copying in place under a numbered name, moving into another folder and
// deleting, each taking the item's hidden companions along. Items are names
// inside one folder. Runs on any thread; the browser runs it on the file
// operation queue so the screen stays responsive.
class SelectionOperations
{
public:
    SelectionOperations() = delete;

    // The one serial queue that copies, moves, deletes, archives and gathers
    // attachments: "file operation queue".
    static platform::DispatchQueue& fileOperationQueue();

    // The name a copy of `name` gets in `folder`: "Notes.txt" → "Notes 1.txt",
    // "Notes 1.txt" → "Notes 2.txt", the next number while the name is taken.
    // A name without an extension keeps the dot ("Photos" → "Photos 1.").
    static QString copyName(const QString& folder, const QString& name);
    // "Archive.zip", else the first free "Archive N.zip" in `folder`.
    static QString archiveName(const QString& folder);

    // Copies each item (a folder with everything in it) beside itself under
    // its copy name; a failed item is skipped, and its error added to
    // `failures` when given. Answers the number copied.
    static int copyItems(
        const QString& folder, const QStringList& names, QList<platform::Error>* failures = nullptr);

    struct MoveResult
    {
        int moved = 0;
        bool failed = false; // stopped at the item after the moved ones
        platform::Error error;
    };
    // Moves the items into `destination` in order, never replacing anything;
    // stops at the first item that can't be moved.
    static MoveResult moveItems(const QString& folder, const QStringList& names, const QString& destination);
    // The same for names seen in strings the caller keeps (a listing's
    // paths), so that thousands of items are not copied first.
    static MoveResult moveItems(
        const QString& folder, const QList<QStringView>& names, const QString& destination);

    // Removes each item (a folder with everything in it) for good; a failed
    // item is skipped, and its error (or a companion's that stayed) added to
    // `failures` when given. Answers the number of failures.
    static int deleteItems(
        const QString& folder, const QStringList& names, QList<platform::Error>* failures = nullptr);
};
