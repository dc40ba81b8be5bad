#include "CompanionFiles.h"

#include "core/Document.h"
#include "foundation/FileManager.h"
#include "foundation/Paths.h"

namespace {

void moveIfPresent(const QString& from, const QString& to)
{
    if (platform::FileManager::fileExists(from))
        platform::FileManager::moveItem(from, to);
}

} // namespace

void CompanionFiles::moveAlong(const QString& fromPath, const QString& toPath)
{
    const QString extension = platform::Paths::pathExtension(fromPath);
    if (extension == QLatin1String("csv")) {
        const QString metadata = QStringLiteral(".%@.metadata");
        moveIfPresent(Document::companionPath(fromPath, metadata, true),
            Document::companionPath(toPath, metadata, true));
    }
    moveIfPresent(Document::thumbnailCompanionPath(fromPath), Document::thumbnailCompanionPath(toPath));
    if (extension == QLatin1String("rta"))
        moveIfPresent(Document::plainTextCompanionPath(fromPath), Document::plainTextCompanionPath(toPath));
}
