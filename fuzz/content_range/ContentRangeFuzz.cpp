// Feeds arbitrary bytes to the download session's Content-Range reader. A
// range that reads must hold numbers in order: first <= last < total, or the
// unsatisfied form with a known total.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "net/DownloadSession.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto range = platform::DownloadSession::parseContentRange(bytes);
    if (!range)
        return 0;
    if (range->first < 0) {
        if (range->last != -1 || range->total < 0)
            std::abort();
        return 0;
    }
    if (range->last < range->first || range->total < -1 || (range->total >= 0 && range->last >= range->total))
        std::abort();
    return 0;
}
