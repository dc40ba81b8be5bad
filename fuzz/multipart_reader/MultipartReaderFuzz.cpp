// Feeds arbitrary bytes to the multipart reader, whole and in small pieces;
// both must report the same parts. Any crash, hang or sanitizer report is a fault.
#include <cstdint>

#include <QByteArray>
#include <QList>

#include "net/MultipartReader.h"

using platform::MultipartReader;

namespace {

QByteArray readAll(const QByteArray& boundary, const QByteArray& body, qsizetype piece, bool* ok)
{
    QByteArray trace;
    MultipartReader::Handler handler;
    handler.partBegin = [&](const MultipartReader::Part& part) {
        trace += "[" + part.name + "|" + part.fileName.value_or("-") + "]";
    };
    handler.partData = [&](const char* data, qsizetype size) { trace.append(data, size); };
    handler.partEnd = [&] { trace += "[end]"; };
    MultipartReader reader(boundary, handler);
    *ok = true;
    for (qsizetype at = 0; at < body.size() && *ok; at += piece)
        *ok = reader.feed(body.mid(at, piece));
    return trace;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2 || size > 256 * 1024)
        return 0;
    // The first line is the Content-Type header, the rest the body.
    const QByteArray input(reinterpret_cast<const char*>(data), qsizetype(size));
    const qsizetype newline = input.indexOf('\n');
    if (newline < 0)
        return 0;
    const QByteArray boundary = MultipartReader::boundaryFromContentType(input.left(newline));
    if (boundary.isEmpty())
        return 0;
    const QByteArray body = input.mid(newline + 1);
    bool wholeOk = false;
    bool piecesOk = false;
    const QByteArray whole = readAll(boundary, body, std::max<qsizetype>(1, body.size()), &wholeOk);
    const QByteArray pieces = readAll(boundary, body, 3, &piecesOk);
    // Reports before a failure may differ in how data was split, not in content.
    if (wholeOk && piecesOk && whole != pieces)
        __builtin_trap();
    return 0;
}
