#include "FtpPaths.h"

#include <QDir>

#include "foundation/Paths.h"

namespace Paths = platform::Paths;

QString ftpArgumentPath(const QString& root, const QString& currentDir, const QString& argument)
{
    const QString base = argument.startsWith(QLatin1Char('/')) ? root : currentDir;
    return QDir::cleanPath(base + QLatin1Char('/') + argument);
}

QString ftpListingArgument(const QString& argument)
{
    QString rest = argument;
    while (rest.startsWith(QLatin1Char('-'))) {
        qsizetype end = 0;
        while (end < rest.size() && !rest.at(end).isSpace())
            ++end;
        rest = rest.mid(end).trimmed();
    }
    return rest;
}

std::optional<QString> ftpConfinedPath(const QString& root, const QString& path, bool itemItself)
{
    if (root.isEmpty() || !Paths::isInside(QDir::cleanPath(path), root))
        return std::nullopt;
    QString relative = path.mid(root.size());
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    if (itemItself && !relative.isEmpty()) {
        const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
        const auto parent = Paths::confine(
            root, slash < 0 ? QString() : relative.left(slash), false, Paths::Backslash::Ordinary);
        if (!parent)
            return std::nullopt;
        return Paths::join(*parent, relative.mid(slash + 1));
    }
    return Paths::confine(root, relative, false, Paths::Backslash::Ordinary);
}
