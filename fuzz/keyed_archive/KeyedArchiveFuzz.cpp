// Feeds arbitrary bytes to the keyed archive reader (settings files can be
// damaged or edited). A record that reads back must archive, and its archive
// must read back and archive to the same bytes again.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "foundation/KeyedArchive.h"

using platform::KeyedArchive;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const auto record = KeyedArchive::unarchive(bytes);
    if (!record)
        return 0;
    const QByteArray first = KeyedArchive::archive(*record);
    const auto again = KeyedArchive::unarchive(first);
    if (first.isEmpty() || !again || KeyedArchive::archive(*again) != first)
        std::abort();
    return 0;
}
