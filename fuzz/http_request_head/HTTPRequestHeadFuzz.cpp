// Feeds arbitrary bytes to the request head scanner and parser, whole and in
// two pieces; any crash, hang or sanitizer report is a fault.
#include <cstdint>

#include <QByteArray>

#include "net/HTTPRequestHead.h"

using platform::HTTPRequestHead;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    HTTPRequestHead::Scan scan;
    const qsizetype whole = HTTPRequestHead::headLength(bytes, scan);

    // The scanner must find the same end when the bytes arrive in two pieces.
    HTTPRequestHead::Scan split;
    const qsizetype half = bytes.size() / 2;
    qsizetype pieces = HTTPRequestHead::headLength(bytes.left(half), split);
    if (pieces == 0)
        pieces = HTTPRequestHead::headLength(bytes, split);
    if (pieces != whole)
        __builtin_trap();

    if (whole > 0) {
        HTTPRequestHead::Error error;
        const auto head = HTTPRequestHead::parse(bytes.left(whole), &error);
        if (head && (head->contentLength < 0 || head->header("host").size() > whole))
            __builtin_trap();
    }
    HTTPRequestHead::Error error;
    HTTPRequestHead::parse(bytes, &error);
    return 0;
}
