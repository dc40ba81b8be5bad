// Confines arbitrary paths to a real folder tree holding symlinks that stay
// inside, lead out, lead up and lead nowhere. The oracle: whatever path comes
// back, resolved on the disk as far as it exists, is the root or below it.
// The first byte picks the options (percent decoding, backslash reading).
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "FolderTree.h"
#include "foundation/Paths.h"

namespace Paths = platform::Paths;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const FolderTree& tree = FolderTree::instance(); // made once: each input costs only the confinement
    if (size == 0 || size > 4096)
        return 0;
    const bool percentDecoded = data[0] & 1;
    const auto backslash = (data[0] & 2) ? Paths::Backslash::Ordinary : Paths::Backslash::Separator;
    const QString untrusted = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const auto confined = Paths::confine(tree.root, untrusted, percentDecoded, backslash);
    if (!confined)
        return 0;
    // Answered in the caller's spelling of the root, without a NUL, and
    // nothing on the disk leads it out: no ".." left, no symlink out.
    if (!tree.holds(tree.root, *confined) || confined->contains(QChar(0))
        || confined->split(u'/').contains(QStringLiteral("..")))
        std::abort();
    return 0;
}
