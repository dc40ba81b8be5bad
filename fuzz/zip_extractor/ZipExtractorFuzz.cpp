// Extracts arbitrary bytes as a zip archive into a scratch folder; any crash,
// hang, sanitizer report or file written outside that folder is a fault.
#include <cstdint>
#include <cstdlib>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include "core/ZipExtractor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Deflate expands at most about 1000 times: this bounds what is written.
    if (size > 64 * 1024)
        return 0;
    QTemporaryDir scratch;
    const QString archive = scratch.filePath(QStringLiteral("input.zip"));
    const QString target = scratch.filePath(QStringLiteral("target"));
    QDir().mkpath(target);
    QFile file(archive);
    if (!file.open(QIODevice::WriteOnly))
        std::abort();
    file.write(reinterpret_cast<const char*>(data), qint64(size));
    file.close();

    ZipExtractor::extractArchive(archive, target);

    // Only the archive and the target folder may be in the scratch folder.
    const QStringList top
        = QDir(scratch.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (top != QStringList({QStringLiteral("input.zip"), QStringLiteral("target")}))
        std::abort();
    QDirIterator it(target, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
        QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (QFileInfo(it.next()).isSymLink())
            std::abort();
    }
    return 0;
}
