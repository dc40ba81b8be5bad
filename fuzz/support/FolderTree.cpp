/*
 * Builds, once per process, a scratch folder tree with folders, files, a backslash name and
 * symlinks that stay inside, lead out, lead up, lead to "/" and lead nowhere, and answers whether
 * a path stays inside its root. instance() keeps the one tree in a function-local static; the
 * constructor makes the folders, files and links, then resolves the root. holds() checks a path
 * twice: as spelled against the spelling of the root the caller chose, and resolved on disk
 * against canonicalRoot. holdsItem() leaves the last component unresolved, so a symlink named as
 * an item counts by where it sits, not where it leads.
 */
#include "FolderTree.h"

#include <unistd.h>

#include <QDir>
#include <QFile>

#include "foundation/Paths.h"

namespace Paths = platform::Paths;

namespace {

// The real place a path names: its longest existing part resolved, the rest
// appended as text.
QString resolvedOnDisk(const QString& path)
{
    // Walks up until canonicalPath succeeds, prepending each dropped component to rest. For
    // root/a/new/x: root/a/new/x fails, so rest is "x"; root/a/new fails, so rest is "new/x";
    // root/a resolves, giving the resolved root/a joined with "new/x".
    QString existing = path;
    QString rest;
    while (!existing.isEmpty() && existing != QLatin1String("/")) {
        if (const auto real = Paths::canonicalPath(existing))
            return rest.isEmpty() ? *real : Paths::join(*real, rest);
        rest = rest.isEmpty() ? Paths::lastComponent(existing) : Paths::lastComponent(existing) + u'/' + rest;
        existing = Paths::deletingLastComponent(existing);
    }
    // Reached at "/" or an empty path with no part resolved; rest is then taken as below "/".
    return QStringLiteral("/") + rest;
}

} // namespace

const FolderTree& FolderTree::instance()
{
    static const FolderTree tree;
    return tree;
}

FolderTree::FolderTree()
{
    const QString base = m_folder.path();
    root = base + QStringLiteral("/root");
    rootLink = base + QStringLiteral("/root-link");
    // "root-sibling" starts with the same text as "root", so a check by text prefix alone would
    // take it as inside.
    for (const char* path : {"root/a/b", "root/we\\ird", "outside/dir", "root-sibling"})
        QDir(base).mkpath(QLatin1String(path));
    for (const char* name : {"a/file.txt", "back\\slash.txt"}) {
        QFile file(root + u'/' + QLatin1String(name));
        if (file.open(QIODevice::WriteOnly))
            file.write("x");
    }
    // Link targets are stored as written, so a relative target resolves from the folder holding
    // the link.
    const auto link = [&](const char* target, const QString& name) {
        ::symlink(target, QFile::encodeName(name).constData());
    };
    const auto inside
        = [&](const char* target, const char* name) { link(target, root + u'/' + QLatin1String(name)); };
    inside("a", "in");
    inside("a/b", "deep");
    inside("../outside", "out");
    inside("..", "up");
    inside("../root-sibling", "sibling");
    inside("nowhere", "dangling");
    inside("/", "slash");
    // Through "in" to root/a, then up twice to the base folder and into outside, so it leads out
    // although it starts inside.
    inside("in/../../outside", "twisty");
    inside("..", "a/parent");
    // From root/a/b, three levels up is the base folder, above the root.
    inside("../../..", "a/b/escape");
    link("root", rootLink);
    // holds() compares resolved paths against this.
    canonicalRoot = *Paths::canonicalPath(root);
}

QString FolderTree::rootFor(unsigned char pick) const
{
    // Odd bytes spell the root through root-link and even ones directly: 3 gives rootLink, 2 gives
    // root.
    return (pick & 1) ? rootLink : root;
}

bool FolderTree::holds(const QString& spelledRoot, const QString& path) const
{
    return Paths::isInside(path, spelledRoot) && Paths::isInside(resolvedOnDisk(path), canonicalRoot);
}

bool FolderTree::holdsItem(const QString& spelledRoot, const QString& item) const
{
    // A symlink such as root/out is held as an item here, though holds() rejects it because it
    // resolves outside.
    return item == spelledRoot
        || (holds(spelledRoot, Paths::deletingLastComponent(item))
            && Paths::isSafeChildName(Paths::lastComponent(item)));
}
