#include "RenameInPlace.h"

#include "core/CompanionFiles.h"
#include "core/Directory.h"
#include "foundation/FileManager.h"
#include "foundation/Paths.h"

std::optional<QString> RenameInPlace::newFilename(const QString& oldName, const QString& typedText)
{
    using platform::Paths::pathExtension;
    QString name = typedText;
    const QString oldExtension = pathExtension(oldName);
    if (pathExtension(name).isEmpty() && !oldExtension.isEmpty())
        name += QLatin1Char('.') + oldExtension;
    if (!Directory::isValidFilename(name))
        return std::nullopt;
    return name;
}

bool RenameInPlace::rename(
    const QString& folder, const QString& oldName, const QString& newName, platform::Error* error)
{
    using platform::Paths::join;
    const QString from = join(folder, oldName);
    const QString to = join(folder, newName);
    return CompanionFiles::moveWithCompanions(from, to, error);
}
