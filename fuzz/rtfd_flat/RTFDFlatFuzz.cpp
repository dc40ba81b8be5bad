// Feeds arbitrary bytes to the rich text data reader (flat RTFD, RTF or plain
// text); what it reads must survive the flat writer and a second read.
#include <cstdint>

#include "text/RTFD.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto text = platform::RTFD::readData(bytes);
    if (text) {
        const auto again = platform::RTFD::readFlat(platform::RTFD::writeFlat(*text));
        if (!again || again->attachments().size() != text->attachments().size())
            __builtin_trap();
    }
    return 0;
}
