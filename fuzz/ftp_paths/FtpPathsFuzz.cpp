// Runs the lines of arbitrary bytes as FTP commands against a real folder
// tree with symlinks: each command's argument is resolved as the session
// resolves it (for an item itself, for a file or folder it enters, as a
// listing argument with options), and CWD and CDUP move the current folder.
// The oracles: every path a command would act on stays inside the root on
// the disk, and a backslash stays part of a name. The first byte picks the
// root's spelling (as it is, or through a symlink).
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QFileInfo>

#include "FolderTree.h"
#include "ftp/FtpCommandReader.h"
#include "ftp/FtpPaths.h"

namespace {

// Symlinks in the tree have no backslash in their names or targets, so
// resolving one never adds or drops a backslash.
void checkSameBackslashes(const QString& named, const QString& resolved)
{
    if (named.count(u'\\') != resolved.count(u'\\'))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FolderTree& tree = FolderTree::instance();
    if (size == 0 || size > 16 * 1024)
        return 0;
    const QString root = tree.rootFor(data[0]);
    QString current = root;
    FtpCommandReader reader;
    reader.append(QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)) + "\r\n");
    while (const auto line = reader.takeLine()) {
        const auto command = FtpCommandReader::parse(line->bytes);
        if (!command)
            continue;
        QString argument = command->argsAsSingleString;
        if (command->verb == QLatin1String("CDUP"))
            argument = QStringLiteral("..");
        if (command->verb == QLatin1String("LIST") || command->verb == QLatin1String("NLST"))
            argument = ftpListingArgument(argument);
        const QString named = argument.isEmpty() ? current : ftpArgumentPath(root, current, argument);
        // Read, written or entered: inside on the disk too.
        if (const auto path = ftpConfinedPath(root, named, false)) {
            if (!tree.holds(root, *path) || path->contains(QChar(0)))
                std::abort();
            checkSameBackslashes(named, *path);
            if ((command->verb == QLatin1String("CWD") || command->verb == QLatin1String("CDUP"))
                && QFileInfo(*path).isDir())
                current = *path;
        }
        // Deleted, removed or renamed (DELE, RMD, RNFR, RNTO): the item itself.
        if (const auto item = ftpConfinedPath(root, named, true)) {
            if (!tree.holdsItem(root, *item))
                std::abort();
            checkSameBackslashes(named, *item);
        }
    }
    return 0;
}
