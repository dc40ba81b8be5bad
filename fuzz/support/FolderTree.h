#pragma once

#include <QString>
#include <QTemporaryDir>

// A small real folder tree for the targets that keep paths inside a root:
// folders, a file, names holding a backslash, and symlinks that stay inside,
// lead out, lead up, lead to "/" and lead nowhere. Made once per process.
class FolderTree
{
public:
    static const FolderTree& instance();

    QString root; // the root as the tree spells it
    QString rootLink; // the same root spelled through a symlink
    QString canonicalRoot; // the root with every symlink resolved

    // The root spelled as the low bit of an input's byte picks.
    QString rootFor(unsigned char pick) const;
    // Whether a path is the root (spelled as given) or below it, and the place
    // it names, resolved on the disk as far as it exists, is too.
    bool holds(const QString& root, const QString& path) const;
    // Whether an item named itself (a symlink not followed) is the root, or a
    // single name in a folder the root holds.
    bool holdsItem(const QString& root, const QString& item) const;

private:
    FolderTree();

    QTemporaryDir m_folder;
};
