// Feeds arbitrary bytes to the archived text reader; what it reads must
// archive and read back to the same text.
#include <cstdint>

#include "text/AttributedStringArchive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto text = platform::AttributedStringArchive::unarchive(bytes);
    if (text) {
        const auto again
            = platform::AttributedStringArchive::unarchive(platform::AttributedStringArchive::archive(*text));
        if (!again || again->string() != text->string())
            __builtin_trap();
    }
    return 0;
}
