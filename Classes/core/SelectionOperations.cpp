#include "SelectionOperations.h"

#include <algorithm>

#include "core/CompanionFiles.h"
#include "foundation/DispatchQueue.h"
#include "foundation/FileManager.h"
#include "foundation/Paths.h"

using namespace platform;

namespace {

constexpr qint64 kLargestNumber = qint64(1) << 53;

// The whole number the text starts with: 0 when it doesn't start with a
// digit, kLargestNumber when it is that large or larger.
qint64 leadingNumber(const QString& text)
{
    qint64 value = 0;
    for (const QChar c : text) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            break;
        value = std::min(value * 10 + (c.unicode() - '0'), kLargestNumber);
    }
    return value;
}

QString numbered(const QString& prefix, qint64 number, const QString& extension)
{
    return QStringLiteral("%1 %2.%3").arg(prefix).arg(number).arg(extension);
}

// The next name after `stem` + extension: "Report 2" → "Report 3",
// "Report" → "Report 1".
QString nextName(const QString& stem, const QString& extension)
{
    const qsizetype space = stem.lastIndexOf(QLatin1Char(' '));
    if (space >= 0) {
        const qint64 number = leadingNumber(stem.mid(space + 1));
        // A number too large to count on gets " 1" after it, so the
        // search for a free name always moves on.
        if (number > 0 && number < kLargestNumber)
            return numbered(stem.left(space), number + 1, extension);
    }
    return numbered(stem, 1, extension);
}

bool exists(const QString& folder, const QString& name)
{
    return FileManager::fileExists(Paths::join(folder, name));
}

} // namespace

DispatchQueue& SelectionOperations::fileOperationQueue()
{
    static DispatchQueue queue(QStringLiteral("file operation queue"));
    return queue;
}

QString SelectionOperations::copyName(const QString& folder, const QString& name)
{
    const QString extension = Paths::pathExtension(name);
    QString candidate = nextName(Paths::deletingPathExtension(name), extension);
    while (exists(folder, candidate)) {
        // The candidate always ends in "." + extension, so its stem is what
        // came before that.
        const QString stem = candidate.left(candidate.size() - extension.size() - 1);
        candidate = nextName(stem, extension);
    }
    return candidate;
}

QString SelectionOperations::archiveName(const QString& folder)
{
    const QString name = QStringLiteral("Archive.zip");
    return exists(folder, name) ? copyName(folder, name) : name;
}

int SelectionOperations::copyItems(const QString& folder, const QStringList& names)
{
    int copied = 0;
    for (const QString& name : names) {
        const QString from = Paths::join(folder, name);
        const QString to = Paths::join(folder, copyName(folder, name));
        if (!FileManager::copyItem(from, to))
            continue;
        CompanionFiles::copyAlong(from, to);
        ++copied;
    }
    return copied;
}

SelectionOperations::MoveResult SelectionOperations::moveItems(
    const QString& folder, const QStringList& names, const QString& destination)
{
    MoveResult result;
    for (const QString& name : names) {
        const QString from = Paths::join(folder, name);
        const QString to = Paths::join(destination, name);
        if (!FileManager::moveItem(from, to, &result.error)) {
            result.failed = true;
            break;
        }
        CompanionFiles::moveAlong(from, to);
        ++result.moved;
    }
    return result;
}

int SelectionOperations::deleteItems(const QString& folder, const QStringList& names)
{
    int failures = 0;
    for (const QString& name : names) {
        const QString path = Paths::join(folder, name);
        if (!FileManager::removeItem(path)) {
            ++failures;
            continue;
        }
        CompanionFiles::removeAlong(path);
    }
    return failures;
}
