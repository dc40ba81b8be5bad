// Feeds arbitrary bytes to the picture metadata reader, and puts what it
// read back into the same bytes, as a Save As under another type does. The
// bytes of a picture come from any file the user opens.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QSize>

#include "core/PictureMetadata.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const PictureMetadata metadata = PictureMetadata::read(bytes, true);
    const QByteArray written = metadata.writtenInto(bytes, QSize(3, 2));
    if (metadata.isEmpty() && written != bytes)
        std::abort();
    return 0;
}
