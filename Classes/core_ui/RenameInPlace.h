#pragma once

#include <optional>

#include <QString>

#include "foundation/Error.h"

// Renaming a row of the folder browser where it stands.
class RenameInPlace
{
public:
    RenameInPlace() = delete;

    // The name the typed text stands for. A file keeps its kind: a text
    // without an extension, or ending in one no kind of document has, keeps
    // the old name's extension after it ("Report" for "Notes.txt" gives
    // "Report.txt", "Minutes 12.03" gives "Minutes 12.03.txt"); a folder's
    // text only gains the old extension when it has none. None for a name the
    // list could not show or that would leave the folder: empty, starting
    // with ".", or holding "/".
    static std::optional<QString> newFilename(
        const QString& oldName, const QString& typedText, bool isFolder = false);
    // Whether renaming a file from `oldName` to `newName` makes it another
    // kind of document: its extension is one a kind has, and not the old one.
    static bool changesKind(const QString& oldName, const QString& newName);
    // The first characters of a name a rename field selects: the name
    // without its extension, for a file; all of it for a folder.
    static qsizetype baseNameLength(const QString& name, bool isFolder);

    // Moves `folder`/`oldName` to `folder`/`newName`, never replacing an
    // existing item, and takes its companions along.
    static bool rename(const QString& folder, const QString& oldName, const QString& newName,
        platform::Error* error = nullptr);
};
