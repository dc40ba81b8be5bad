#pragma once

#include <optional>

#include <QString>

#include "foundation/Error.h"
#include "ui/MailComposer.h"

// The hidden companions that travel with a document when it is moved or
// renamed: the formatting companion of a "csv" file, the thumbnail of any
// file, and the plain-text companion of an "rta" file (extensions compared
// exactly as written). A copy or a delete takes the formatting companion and
// the thumbnail only.
class CompanionFiles
{
public:
    CompanionFiles() = delete;

    // Moves the companions of the document that went from `fromPath` to
    // `toPath`; missing companions are skipped, an existing file at a
    // companion's new name is never replaced.
    static void moveAlong(const QString& fromPath, const QString& toPath);
    // Copies the companions of the document copied from `fromPath` to
    // `toPath`; an existing file at a new companion name is kept.
    static void copyAlong(const QString& fromPath, const QString& toPath);
    // Removes the companions of the document at `path`; failures are ignored.
    static void removeAlong(const QString& path);
    // Whether a document named `name` has companions besides its thumbnail
    // that a move takes along: a "csv" or an "rta" file.
    static bool hasCompanionsBesidesThumbnail(QStringView name);

    // The name a file is mailed under: an "rta" file goes out as plain text,
    // named with "txt" in place of its extension.
    static QString mailName(const QString& path);
    // What is mailed for the file at `path` (any thread): the file itself, or
    // for an "rta" file its plain-text companion, or the text made from the
    // rich text when that companion is missing.
    static std::optional<platform::MailComposer::Attachment> mailAttachment(
        const QString& path, platform::Error* error = nullptr);
};
