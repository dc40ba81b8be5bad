// Feeds arbitrary bytes to the reader of a resumable upload's Range answer.
// The bytes it says the service holds are never negative.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "services/GDataClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto held = platform::GDataClient::uploadedBytesFromRange(bytes);
    if (held && *held < 0)
        std::abort();
    return 0;
}
