// Feeds arbitrary bytes to the RTF reader; what it reads must survive a
// write and a second read. Any crash, hang or sanitizer report is a fault.
#include <cstdint>

#include "text/RTFReader.h"
#include "text/RTFWriter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const auto text
        = platform::RTFReader::read(bytes, nullptr, [](const QString& name) { return name.toUtf8(); });
    if (text) {
        const auto again = platform::RTFReader::read(platform::RTFWriter::write(*text));
        if (!again)
            __builtin_trap();
    }
    return 0;
}
