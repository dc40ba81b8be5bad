// Decodes arbitrary request paths the way the Wi-Fi page does, against a
// real folder tree with symlinks: the file a path sends, the folder it shows
// (and takes uploads and new folders into), and the item a "!DEL!" link
// deletes. The oracle: each of them, resolved on the disk, stays inside the
// root; a deleted item is a name in a folder inside it (a symlink is removed,
// not followed). The first byte picks the root's spelling.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QFileInfo>

#include "FolderTree.h"
#include "foundation/Paths.h"
#include "net/HTTPConnection.h"
#include "sharing/WifiPageRequest.h"

namespace Paths = platform::Paths;

namespace {

void checkInside(const FolderTree& tree, const QString& root, const QString& path)
{
    if (!path.isEmpty() && (!Paths::isInside(path, root) || !tree.staysInside(path)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FolderTree& tree = FolderTree::instance();
    if (size == 0 || size > 16 * 1024)
        return 0;
    const QString root = (data[0] & 1) ? tree.rootLink : tree.root;
    // The request target as the connection hands it on: Latin-1, still percent-encoded.
    const QString path = QString::fromLatin1(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));

    checkInside(tree, root, platform::HTTPConnection::filePathInRoot(root, path));
    QString shown;
    const QString folder = WifiPageRequest::folderForRequestPath(root, path, &shown);
    checkInside(tree, root, folder);
    if (!folder.isEmpty() && !QFileInfo(folder).isDir())
        std::abort();

    QString linkFolder;
    QString encodedName;
    if (WifiPageRequest::isDeletionPath(path, &linkFolder, &encodedName)) {
        const QString parent = WifiPageRequest::folderForRequestPath(root, linkFolder, nullptr);
        checkInside(tree, root, parent);
        const QString item = WifiPageRequest::deletionTarget(parent, encodedName);
        if (!item.isEmpty()
            && (Paths::deletingLastComponent(item) != parent
                || !Paths::isSafeChildName(Paths::lastComponent(item))))
            std::abort();
    }
    return 0;
}
