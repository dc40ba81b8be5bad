// Feeds arbitrary bytes to the Atom reader as a feed, as an entry and, in two
// pieces, as a cells feed; any crash, hang or sanitizer report is a fault,
// and so is a feed kept beyond the reader's limits.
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
    // Read for its cells alone, in two pieces cut where the first byte says.
    platform::AtomStreamReader cells(platform::AtomStreamReader::Mode::Cells);
    const qsizetype cut = bytes.isEmpty() ? 0 : qsizetype(uint8_t(bytes[0])) % (bytes.size() + 1);
    if (cells.addData(bytes.left(cut)))
        cells.addData(bytes.mid(cut));
    if (const auto feed = cells.takeFeed()) {
        if (feed->cells.size() > platform::AtomReader::kMaxEntries)
            __builtin_trap();
    }
    return 0;
}
