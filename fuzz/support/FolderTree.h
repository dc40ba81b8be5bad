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

    // Whether the place a path names, resolved on the disk as far as it
    // exists, is the canonical root or below it.
    bool staysInside(const QString& path) const;

private:
    FolderTree();

    QTemporaryDir m_folder;
};
