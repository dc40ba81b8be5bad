/*
 * Turns the arguments of a session's commands into paths and decides which of them the session may
 * reach. ftpArgumentPath joins an argument to the root or the current folder and cleans it by text
 * only. ftpConfinedPath then checks the result against the root and resolves it through
 * Paths::confine, so a symlink that leads out of the root gives nullopt. ftpListingArgument strips
 * the option words of LIST and NLST before their path is resolved, and the two name tests decide
 * what listings hide and which new names are refused.
 */
#include "FtpPaths.h"

#include <algorithm>

#include <QDir>

#include "document/Document.h"
#include "foundation/HiddenTemporary.h"
#include "foundation/Paths.h"

namespace Paths = platform::Paths;

QString ftpArgumentPath(const QString& root, const QString& currentDir, const QString& argument)
{
    // An argument "/x" gives root + "//x", which cleanPath reduces to root/x. Because ".." is
    // resolved by text, "/.." from the root "/srv" gives "/", which is above the root; only
    // ftpConfinedPath checks that.
    const QString base = argument.startsWith(QLatin1Char('/')) ? root : currentDir;
    return QDir::cleanPath(base + QLatin1Char('/') + argument);
}

QString ftpListingArgument(const QString& argument, bool* all)
{
    QString rest = argument;
    if (all)
        *all = false;
    // Only words that start with "-" are options: "-la docs" sets *all and leaves "docs". When no
    // space follows, as in "-la" alone, end reaches size(), and mid(size + 1) gives an empty path,
    // meaning the current folder.
    while (rest.startsWith(QLatin1Char('-'))) {
        qsizetype end = 0;
        while (end < rest.size() && rest.at(end) != QLatin1Char(' '))
            ++end;
        // An "a" or "A" anywhere in the word counts, so "-al" and "-lA" both ask for hidden names.
        if (all && (rest.left(end).contains(QLatin1Char('a')) || rest.left(end).contains(QLatin1Char('A'))))
            *all = true;
        // The path is what follows the separating space, as sent.
        rest = rest.mid(end + 1);
    }
    return rest;
}

bool ftpIsPrivateName(QStringView name)
{
    // Only the truth of parse()'s result is used, so any name it recognises counts as private.
    return Document::isCompanionName(name) || platform::HiddenTemporary::parse(name);
}

bool ftpHasControlCharacter(QStringView name)
{
    return std::any_of(
        name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

std::optional<QString> ftpConfinedPath(const QString& root, const QString& path, bool itemItself)
{
    // An empty root is refused first, so no path can count as inside it.
    if (root.isEmpty() || !Paths::isInside(QDir::cleanPath(path), root))
        return std::nullopt;
    // Cuts off the root and any leading slashes: root "/srv" and path "/srv/a/b" give "a/b", and
    // "/srv" itself gives "", the root.
    QString relative = path.mid(root.size());
    while (relative.startsWith(QLatin1Char('/')))
        relative.remove(0, 1);
    // Only the parent is confined, with its symlinks resolved, and the last name is joined as
    // written: "a/link" confines "a" and then appends "link". An empty relative, the root itself,
    // takes the plain confine below.
    if (itemItself && !relative.isEmpty()) {
        const qsizetype slash = relative.lastIndexOf(QLatin1Char('/'));
        // slash < 0 means the item sits directly in the root, so the parent passed is empty.
        const auto parent = Paths::confine(
            root, slash < 0 ? QString() : relative.left(slash), false, Paths::Backslash::Ordinary);
        if (!parent)
            return std::nullopt;
        return Paths::join(*parent, relative.mid(slash + 1));
    }
    return Paths::confine(root, relative, false, Paths::Backslash::Ordinary);
}
