#include "core/CompanionFiles.h"

#include <algorithm>

#include <QRegularExpression>
#include <QStringList>

#include "core/DocumentKinds.h"
#include "document/Document.h"
#include "foundation/FileManager.h"
#include "foundation/HiddenTemporary.h"
#include "foundation/Paths.h"
#include "foundation/ReplacingFile.h"

namespace {

using platform::FileManager;
namespace Paths = platform::Paths;

// The opener takes a document's kind from its extension in any case, so the
// companions are told by the extension in any case too.
bool hasFormattingCompanion(QStringView name)
{
    return DocumentKinds::companion(name) == Companion::Formatting;
}

bool hasPlainTextCompanion(QStringView name)
{
    return DocumentKinds::companion(name) == Companion::PlainText;
}

// Whether a rich-text document other than `path` lies beside it with the
// same name before the extension: "Notes.rta" and "Notes.rtf" share
// ".Notes.txt", which goes only with the last of them.
bool plainTextCompanionShared(const QString& path)
{
    const QString name = Paths::lastComponent(path);
    const QString stem = Paths::join(Paths::deletingLastComponent(path), Paths::deletingPathExtension(name));
    for (const QString& extension : DocumentKinds::extensionsWith(Companion::PlainText)) {
        for (const QString& candidate :
            {stem + QLatin1Char('.') + extension, stem + QLatin1Char('.') + extension.toUpper()}) {
            if (candidate != path && FileManager::fileExists(candidate))
                return true;
        }
    }
    return false;
}

// One companion of a document and where it goes: to the same companion of
// the new document, or nowhere when the new document has none of its kind.
struct Carried
{
    QString from;
    QString to;
    // Another document still owns `from`.
    bool shared = false;
    // Made anew from the document when missing (a thumbnail, a plain-text
    // copy), unlike a sheet's formatting.
    bool derived = true;
};

QList<Carried> carriedCompanions(const QString& fromPath, const QString& toPath)
{
    const QString fromName = Paths::lastComponent(fromPath);
    const QString toName = toPath.isEmpty() ? QString() : Paths::lastComponent(toPath);
    QList<Carried> carried;
    carried.append({Document::thumbnailCompanionPath(fromPath),
        toPath.isEmpty() ? QString() : Document::thumbnailCompanionPath(toPath)});
    if (hasFormattingCompanion(fromName))
        carried.append({Document::metadataCompanionPath(fromPath),
            hasFormattingCompanion(toName) ? Document::metadataCompanionPath(toPath) : QString(), false,
            false});
    if (hasPlainTextCompanion(fromName))
        carried.append({Document::plainTextCompanionPath(fromPath),
            hasPlainTextCompanion(toName) ? Document::plainTextCompanionPath(toPath) : QString(),
            plainTextCompanionShared(fromPath)});
    return carried;
}

// False with the first failure's reason when a companion stays.
bool removeCompanions(const QString& path, bool derivedOnly, platform::Error* error)
{
    bool removed = true;
    for (const Carried& companion : carriedCompanions(path, QString())) {
        platform::Error failure;
        if ((derivedOnly && !companion.derived) || companion.shared
            || !FileManager::fileExists(companion.from) || FileManager::removeItem(companion.from, &failure))
            continue;
        if (removed && error)
            *error = failure;
        removed = false;
    }
    return removed;
}

} // namespace

void CompanionFiles::moveAlong(const QString& fromPath, const QString& toPath)
{
    for (const Carried& companion : carriedCompanions(fromPath, toPath)) {
        if (companion.from == companion.to || !FileManager::fileExists(companion.from))
            continue;
        if (companion.to.isEmpty()) {
            // The document became one of a kind without this companion.
            if (!companion.shared)
                FileManager::removeItem(companion.from);
        } else if (companion.shared) {
            FileManager::copyItem(companion.from, companion.to);
        } else if (!FileManager::moveItem(companion.from, companion.to) && companion.derived
            && (FileManager::fileExists(companion.to) || !platform::ReplacingFile::nameFits(companion.to))) {
            // One is there already (a shared plain-text copy the move of its
            // other document took along), or none can have the new name:
            // this one has no document left.
            FileManager::removeItem(companion.from);
        }
    }
}

bool CompanionFiles::moveWithCompanions(
    const QString& fromPath, const QString& toPath, platform::Error* error)
{
    const QString folder = Paths::deletingLastComponent(fromPath);
    QList<std::pair<QString, QString>> renames {
        {Paths::lastComponent(fromPath), Paths::lastComponent(toPath)}};
    for (const Carried& companion : carriedCompanions(fromPath, toPath)) {
        // Kept for another document, or with nowhere to go: moveAlong()'s.
        if (companion.shared || companion.to.isEmpty() || companion.from == companion.to
            || !FileManager::fileExists(companion.from))
            continue;
        // Made anew when missing: named in the rename when it can follow,
        // so that a kill leaves none behind, and else left to moveAlong().
        if (companion.derived) {
            if (!FileManager::fileExists(companion.to) && platform::ReplacingFile::nameFits(companion.to))
                renames.append({Paths::lastComponent(companion.from), Paths::lastComponent(companion.to)});
            continue;
        }
        QString reason;
        if (!platform::ReplacingFile::nameFits(companion.to, &reason))
            return platform::fail(error, FileManager::WriteFailed,
                QStringLiteral(
                    "“%1” couldn’t be renamed: its formatting would go to a file whose name is too long. %2")
                    .arg(Paths::displayName(Paths::lastComponent(fromPath)), reason));
        if (FileManager::fileExists(companion.to))
            return platform::fail(error, FileManager::WriteFailed,
                QStringLiteral("“%1” couldn’t be renamed: its formatting would replace “%2”.")
                    .arg(Paths::displayName(Paths::lastComponent(fromPath)),
                        Paths::displayName(Paths::lastComponent(companion.to))));
        renames.append({Paths::lastComponent(companion.from), Paths::lastComponent(companion.to)});
    }
    platform::Error renameError;
    const bool renamed = platform::HiddenTemporary::renameTogether(folder, renames, &renameError);
    if (!renamed && error)
        *error = renameError;
    // Renamed, but perhaps not on the disk: the rest follows still.
    if (!renamed && !renameError.is(FileManager::NotSynced))
        return false;
    // The companions that are shared or have nowhere to go.
    moveAlong(fromPath, toPath);
    return renamed;
}

namespace {

// The document a companion named `name` goes with, as names it could have in
// `folder` (a plain-text copy serves any rich-text extension); empty when
// the name is no companion's.
QStringList ownerNames(const QString& name)
{
    if (!name.startsWith(QLatin1Char('.')))
        return {};
    const QString thumbnailOwner = Document::thumbnailOwnerName(name);
    if (!thumbnailOwner.isEmpty())
        return {thumbnailOwner};
    // The formatting, the mark of a save of an earlier version and what
    // such a save set aside: ".<name>.metadata[.saving|.earlier[-N]]".
    static const QRegularExpression formatting(
        QStringLiteral("^\\.(.+)\\.metadata(\\.saving|\\.earlier(-[0-9]+)?)?$"),
        QRegularExpression::DotMatchesEverythingOption);
    if (const QRegularExpressionMatch match = formatting.match(name);
        match.hasMatch() && hasFormattingCompanion(match.captured(1)))
        return {match.captured(1)};
    if (name.endsWith(QLatin1String(".txt"), Qt::CaseSensitive) && name.size() > 5) {
        const QString stem = name.mid(1, name.size() - 5);
        QStringList owners;
        for (const QString& extension : DocumentKinds::extensionsWith(Companion::PlainText))
            owners << stem + QLatin1Char('.') + extension << stem + QLatin1Char('.') + extension.toUpper();
        return owners;
    }
    return {};
}

} // namespace

int CompanionFiles::removeLeftovers(const QString& folder)
{
    int removed = platform::HiddenTemporary::removeStale(folder);
    const QStringList names = FileManager::contentsOfDirectory(folder);
    // A move or rename under way in this folder may have moved a document
    // and not yet its companions.
    if (std::any_of(names.cbegin(), names.cend(),
            [](const QString& name) { return platform::HiddenTemporary::parse(name); }))
        return removed;
    for (const QString& name : names) {
        const QStringList owners = ownerNames(name);
        if (owners.isEmpty() || std::any_of(owners.cbegin(), owners.cend(), [&](const QString& owner) {
                return FileManager::fileExists(Paths::join(folder, owner));
            }))
            continue;
        bool isFolder = false;
        if (FileManager::fileExists(Paths::join(folder, name), &isFolder) && !isFolder
            && FileManager::removeItem(Paths::join(folder, name)))
            ++removed;
    }
    return removed;
}

bool CompanionFiles::hasCompanionsBesidesThumbnail(QStringView name)
{
    return hasFormattingCompanion(name) || hasPlainTextCompanion(name);
}

void CompanionFiles::copyAlong(const QString& fromPath, const QString& toPath)
{
    for (const Carried& companion : carriedCompanions(fromPath, toPath)) {
        if (!companion.to.isEmpty() && companion.from != companion.to
            && FileManager::fileExists(companion.from))
            FileManager::copyItem(companion.from, companion.to);
    }
}

bool CompanionFiles::removeAlong(const QString& path, platform::Error* error)
{
    return removeCompanions(path, false, error);
}

void CompanionFiles::removeDerivedAlong(const QString& path)
{
    removeCompanions(path, true, nullptr);
}
