// Decodes arbitrary request paths the way the Wi-Fi page does, against a
// real folder tree with symlinks: the file a path sends, the folder it shows
// (and takes uploads and new folders into), and the item a delete button
// deletes. The oracle: each of them, resolved on the disk, stays inside the
// root; a deleted item is a name in a folder inside it (a symlink is removed,
// not followed). The first byte picks the root's spelling.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QFileInfo>

#include "FolderTree.h"
#include "net/HTTPConnection.h"
#include "sharing/WifiPageRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FolderTree& tree = FolderTree::instance();
    if (size == 0 || size > 16 * 1024)
        return 0;
    const QString root = tree.rootFor(data[0]);
    // The request target as the connection hands it on: Latin-1, still percent-encoded.
    const QString path = QString::fromLatin1(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    const QString file = platform::HTTPConnection::filePathInRoot(root, path);
    if (!file.isEmpty() && !tree.holds(root, file))
        std::abort();
    QString shown;
    const QString folder = WifiPageRequest::folderForRequestPath(root, path, &shown);
    if (!folder.isEmpty() && (!tree.holds(root, folder) || !QFileInfo(folder).isDir()))
        std::abort();

    // The item a delete button's value (the last component here) names in
    // the folder shown.
    const qsizetype slash = path.lastIndexOf(u'/');
    const QString parent = WifiPageRequest::folderForRequestPath(root, path.left(slash + 1), nullptr);
    const QString item = WifiPageRequest::deletionTarget(parent, path.mid(slash + 1));
    if (!item.isEmpty() && (item == root || !tree.holdsItem(root, item)))
        std::abort();
    return 0;
}
