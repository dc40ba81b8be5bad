/*
 * Works out the new name for a rename typed in place, keeping the old extension unless a new one
 * is clearly meant. It then moves the file along with its companion files.
 */
#include "RenameInPlace.h"

#include "core/CompanionFiles.h"
#include "core/Directory.h"
#include "core/DocumentKinds.h"
#include "foundation/FileManager.h"
#include "foundation/Paths.h"

std::optional<QString> RenameInPlace::newFilename(
    const QString& oldName, const QString& typedText, bool isFolder)
{
    using platform::Paths::pathExtension;
    QString name = typedText;
    const QString oldExtension = pathExtension(oldName);
    const QString typedExtension = pathExtension(name);
    // What follows a dot typed in a file's name ("Minutes 12.03") is no
    // extension unless a kind of document has it.
    const bool keepsOld = typedExtension.isEmpty()
        || (!isFolder && typedExtension.compare(oldExtension, Qt::CaseInsensitive) != 0
            && !DocumentKinds::isKnown(name));
    // Old "Report.pdf", typed "Draft": nothing typed after a dot, so "Draft.pdf"; typed
    // "Draft.PDF" matches the old one regardless of case and is kept as typed. A folder given a
    // dot keeps it as typed.
    if (keepsOld && !oldExtension.isEmpty())
        name += QLatin1Char('.') + oldExtension;
    if (!Directory::isValidFilename(name))
        return std::nullopt;
    return name;
}

bool RenameInPlace::changesKind(const QString& oldName, const QString& newName)
{
    using platform::Paths::pathExtension;
    // True only when the new extension belongs to a known kind and differs from the old one,
    // ignoring case.
    return DocumentKinds::isKnown(newName)
        && pathExtension(newName).compare(pathExtension(oldName), Qt::CaseInsensitive) != 0;
}

qsizetype RenameInPlace::baseNameLength(const QString& name, bool isFolder)
{
    const QString extension = platform::Paths::pathExtension(name);
    if (isFolder || extension.isEmpty())
        return name.size();
    // "Report.pdf" gives 10 - 3 - 1 = 6, the length before the dot.
    return name.size() - extension.size() - 1;
}

bool RenameInPlace::rename(
    const QString& folder, const QString& oldName, const QString& newName, platform::Error* error)
{
    using platform::Paths::join;
    const QString from = join(folder, oldName);
    const QString to = join(folder, newName);
    return CompanionFiles::moveWithCompanions(from, to, error);
}
