// Reads a Range header against a body length. The first line is the length
// (decimal), the rest the header's value. The oracle: every range accepted
// lies inside the body, first <= last, and there are no more than the limit;
// they come in ascending order, apart from each other (overlapping and
// adjacent ones merged), so no byte is sent twice.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "net/HTTPConnection.h"

using platform::HTTPConnection;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 64 * 1024)
        return 0;
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    if (newline < 0)
        return 0;
    bool ok = false;
    const qint64 length = input.left(newline).toLongLong(&ok);
    if (!ok || length < 0)
        return 0;
    const auto ranges = HTTPConnection::parseRanges(input.mid(newline + 1), length);
    if (!ranges)
        return 0;
    if (ranges->size() > HTTPConnection::kMaxRanges)
        std::abort();
    qint64 previousLast = -2;
    for (const HTTPConnection::ByteRange& range : *ranges) {
        if (range.first < 0 || range.first > range.last || range.last >= length)
            std::abort();
        if (range.first <= previousLast + 1)
            std::abort();
        previousLast = range.last;
    }
    return 0;
}
