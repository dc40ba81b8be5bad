// Reads any bytes as a plain text file and writes the text back unchanged in
// the form it was read in: the bytes must come back exactly.
#include <cstdint>
#include <cstdlib>

#include <QByteArray>

#include "foundation/PlainTextCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1 << 20)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const platform::PlainTextCodec::Decoded decoded = platform::PlainTextCodec::decode(bytes);
    if (platform::PlainTextCodec::encode(decoded.text, decoded.form) != bytes)
        std::abort();
    return 0;
}
