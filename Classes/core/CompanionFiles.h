#pragma once

#include <QString>

// The hidden companions that travel with a document when it is moved or
// renamed: the formatting companion of a "csv" file, the thumbnail of any
// file, and the plain-text companion of an "rta" file (extensions compared
// exactly as written).
class CompanionFiles
{
public:
    CompanionFiles() = delete;

    // Moves the companions of the document that went from `fromPath` to
    // `toPath`; missing companions are skipped, an existing file at a
    // companion's new name is never replaced.
    static void moveAlong(const QString& fromPath, const QString& toPath);
};
