// Confines arbitrary paths to a real folder tree holding symlinks that stay
// inside, lead out, lead up and lead nowhere. The oracle: whatever path comes
// back, resolved on the disk as far as it exists, is the root or below it.
// The first byte picks the options (percent decoding, backslash reading).
#include <cstdint>
#include <cstdlib>

#include <unistd.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "foundation/Paths.h"

namespace Paths = platform::Paths;

namespace {

struct Tree
{
    Tree()
    {
        const QString base = folder.path();
        root = base + QStringLiteral("/root");
        for (const char* path : {"root/a/b", "outside/dir", "root-sibling"})
            QDir(base).mkpath(QLatin1String(path));
        QFile file(root + QStringLiteral("/a/file.txt"));
        if (file.open(QIODevice::WriteOnly))
            file.write("x");
        const auto link = [&](const char* target, const char* name) {
            ::symlink(target, QFile::encodeName(root + u'/' + QLatin1String(name)).constData());
        };
        link("a", "in");
        link("a/b", "deep");
        link("../outside", "out");
        link("..", "up");
        link("../root-sibling", "sibling");
        link("nowhere", "dangling");
        link("/", "slash");
        link("in/../../outside", "twisty");
        canonicalRoot = *Paths::canonicalPath(root);
    }

    QTemporaryDir folder;
    QString root;
    QString canonicalRoot;
};

// The real place a path names: its longest existing part resolved, the rest
// appended as text.
QString resolvedOnDisk(const QString& path)
{
    QString existing = path;
    QString rest;
    while (!existing.isEmpty() && existing != QLatin1String("/")) {
        if (const auto real = Paths::canonicalPath(existing))
            return rest.isEmpty() ? *real : Paths::join(*real, rest);
        rest = rest.isEmpty() ? Paths::lastComponent(existing) : Paths::lastComponent(existing) + u'/' + rest;
        existing = Paths::deletingLastComponent(existing);
    }
    return QStringLiteral("/") + rest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Tree tree; // made once: each input costs only the confinement
    if (size == 0 || size > 4096)
        return 0;
    const bool percentDecoded = data[0] & 1;
    const auto backslash = (data[0] & 2) ? Paths::Backslash::Ordinary : Paths::Backslash::Separator;
    const QString untrusted = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const auto confined = Paths::confine(tree.root, untrusted, percentDecoded, backslash);
    if (!confined)
        return 0;
    // Answered in the caller's spelling of the root, without a NUL.
    if (!Paths::isInside(*confined, tree.root) || confined->contains(QChar(0)))
        std::abort();
    // And nothing on the disk leads it out: no ".." left, no symlink out.
    if (confined->split(u'/').contains(QStringLiteral("..")))
        std::abort();
    if (!Paths::isInside(resolvedOnDisk(*confined), tree.canonicalRoot))
        std::abort();
    return 0;
}
