// Feeds arbitrary bytes to a cloud service's answer decoder; any crash, hang
// or sanitizer report is a fault, and so is an entry kept without its fields.
#include <cstdint>

#include <QByteArray>

#include "services/CloudItem.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    if (const auto listing = platform::CloudDecoders::liveListing(bytes)) {
        for (const platform::CloudItem& item : listing->items) {
            if (item.id.isNull() || item.name.isNull() || item.type.isNull())
                __builtin_trap();
        }
    }
    return 0;
}
