#include "CompanionFiles.h"

#include <QStringList>

#include "core/Document.h"
#include "foundation/FileManager.h"
#include "foundation/Paths.h"

namespace {

void moveIfPresent(const QString& from, const QString& to)
{
    if (platform::FileManager::fileExists(from))
        platform::FileManager::moveItem(from, to);
}

void copyIfPresent(const QString& from, const QString& to)
{
    if (platform::FileManager::fileExists(from))
        platform::FileManager::copyItem(from, to);
}

void removeIfPresent(const QString& path)
{
    if (platform::FileManager::fileExists(path))
        platform::FileManager::removeItem(path);
}

// The companions a copy or a delete takes: the formatting companion of a
// "csv" file and the thumbnail.
QStringList copiedCompanions(const QString& documentPath)
{
    QStringList paths;
    if (platform::Paths::pathExtension(documentPath) == QLatin1String("csv"))
        paths << Document::companionPath(documentPath, QStringLiteral(".%@.metadata"), true);
    paths << Document::thumbnailCompanionPath(documentPath);
    return paths;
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

void CompanionFiles::copyAlong(const QString& fromPath, const QString& toPath)
{
    const QStringList from = copiedCompanions(fromPath);
    const QStringList to = copiedCompanions(toPath);
    for (qsizetype i = 0; i < from.size() && i < to.size(); ++i)
        copyIfPresent(from.at(i), to.at(i));
}

void CompanionFiles::removeAlong(const QString& path)
{
    for (const QString& companion : copiedCompanions(path))
        removeIfPresent(companion);
}
