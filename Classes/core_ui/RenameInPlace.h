#pragma once

#include <optional>

#include <QString>

#include "foundation/Error.h"

// Renaming a row of the folder browser where it stands.
class RenameInPlace
{
public:
    RenameInPlace() = delete;

    // The name the typed text stands for: a text without an extension keeps
    // the old name's extension ("Report" for "Notes.txt" gives "Report.txt").
    // None for a name the list could not show or that would leave the folder:
    // empty, starting with ".", or holding "/".
    static std::optional<QString> newFilename(const QString& oldName, const QString& typedText);

    // Moves `folder`/`oldName` to `folder`/`newName`, never replacing an
    // existing item, and takes its companions along.
    static bool rename(const QString& folder, const QString& oldName, const QString& newName,
        platform::Error* error = nullptr);
};
