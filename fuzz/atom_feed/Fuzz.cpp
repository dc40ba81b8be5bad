// Feeds arbitrary bytes to the Atom reader as a feed and as an entry; any
// crash, hang or sanitizer report is a fault, and so is a feed kept beyond
// the reader's limits.
#include <cstdint>

#include <QByteArray>

#include "services/AtomFeed.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto feed = platform::AtomReader::readFeed(bytes)) {
        if (feed->entries.size() > platform::AtomReader::kMaxEntries)
            __builtin_trap();
    }
    platform::AtomReader::readEntry(bytes);
    return 0;
}
