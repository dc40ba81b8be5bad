// Feeds arbitrary bytes to the sign-in answer parser; any crash or sanitizer
// report is a fault, and so is an answer kept with neither token nor error.
#include <cstdint>

#include <QByteArray>

#include "services/GDataClient.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto answer = platform::GDataClient::parseClientLoginAnswer(bytes)) {
        if (answer->auth.isEmpty() && answer->error.isEmpty())
            __builtin_trap();
    }
    return 0;
}
