/*
 * Keeps a document's hidden companion files in step with the document. Moves, copies and deletes
 * derive each companion's path through Document from the old and new document paths, and act on a
 * companion only when it exists. The file also decides how a file is mailed. An "rta" document
 * goes out as plain text, taken from its companion when present and otherwise from the unarchived
 * rich text.
 */
#include "CompanionFiles.h"

#include <QFile>
#include <QStringList>

#include "document/Document.h"
#include "foundation/FileManager.h"
#include "foundation/Paths.h"
#include "text/AttributedStringArchive.h"

namespace {

// Existence is checked first, so a document without that companion is skipped quietly. The move's
// own result is not looked at.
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
    // The extension is taken from the old path only, so the old name decides which companions
    // move.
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

bool CompanionFiles::hasCompanionsBesidesThumbnail(QStringView name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot at position 0 marks a hidden name, not an extension. ".csv" has no extension, while
    // "a.csv" has "csv".
    const QStringView extension = dot > 0 ? name.mid(dot + 1) : QStringView();
    return extension == QLatin1String("csv") || extension == QLatin1String("rta");
}

void CompanionFiles::copyAlong(const QString& fromPath, const QString& toPath)
{
    const QStringList from = copiedCompanions(fromPath);
    const QStringList to = copiedCompanions(toPath);
    // The loop stops at the end of the shorter list, pairing the companions by position.
    for (qsizetype i = 0; i < from.size() && i < to.size(); ++i)
        copyIfPresent(from.at(i), to.at(i));
}

void CompanionFiles::removeAlong(const QString& path)
{
    for (const QString& companion : copiedCompanions(path))
        removeIfPresent(companion);
}

QString CompanionFiles::mailName(const QString& path)
{
    const QString name = platform::Paths::lastComponent(path);
    if (platform::Paths::pathExtension(name) != QLatin1String("rta"))
        return name;
    // For example, "Notes.rta" is mailed as "Notes.txt".
    return platform::Paths::deletingPathExtension(name) + QStringLiteral(".txt");
}

std::optional<platform::MailComposer::Attachment> CompanionFiles::mailAttachment(
    const QString& path, platform::Error* error)
{
    const QString name = mailName(path);
    if (platform::Paths::pathExtension(platform::Paths::lastComponent(path)) != QLatin1String("rta"))
        return platform::MailComposer::Attachment {path, name};
    const QString companion = Document::plainTextCompanionPath(path);
    if (platform::FileManager::fileExists(companion))
        return platform::MailComposer::Attachment {companion, name};
    // No plain-text companion written yet: the text is made from the rich text.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        platform::fail(error, platform::FileManager::errorDomain(), 1,
            QStringLiteral("“%1” couldn’t be read: %2").arg(path, file.errorString()));
        return std::nullopt;
    }
    const std::optional<platform::AttributedString> text = platform::AttributedStringArchive::unarchive(
        file.read(platform::AttributedStringArchive::maximumArchiveBytes + 1), error);
    if (!text)
        return std::nullopt;
    // The attachment keeps the document's path but carries the extracted text as UTF-8 bytes,
    // under the "txt" name.
    return platform::MailComposer::Attachment {path, name, text->string().toUtf8()};
}
