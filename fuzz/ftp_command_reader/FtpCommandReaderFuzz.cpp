// Feeds arbitrary bytes to the FTP command reader, whole and in pieces, and
// every line to the verb/argument splitter and the PORT, EPRT and REST
// readers; any crash, hang, sanitizer report or broken bound is a fault.
#include <cstdint>

#include <QByteArray>

#include "ftp/FtpCommandReader.h"

namespace {

QList<FtpCommandReader::Line> readLines(const QByteArray& bytes, qsizetype piece)
{
    FtpCommandReader reader;
    QList<FtpCommandReader::Line> lines;
    for (qsizetype at = 0; at < bytes.size(); at += piece) {
        reader.append(bytes.mid(at, piece));
        while (auto line = reader.takeLine())
            lines.append(*line);
        // What waits for a line end stays bounded by the line limit and one piece.
        if (reader.bufferedBytes() > FtpCommandReader::kMaxLineLength + piece)
            __builtin_trap();
    }
    return lines;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > 1024 * 1024)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const QList<FtpCommandReader::Line> whole = readLines(bytes, qMax<qsizetype>(1, bytes.size()));
    // The same lines however the bytes are cut.
    const QList<FtpCommandReader::Line> pieces = readLines(bytes, 7);
    if (whole.size() != pieces.size())
        __builtin_trap();
    for (qsizetype i = 0; i < whole.size(); ++i) {
        const FtpCommandReader::Line& line = whole.at(i);
        if (line.tooLong != pieces.at(i).tooLong || line.bytes != pieces.at(i).bytes)
            __builtin_trap();
        if (line.bytes.size() > FtpCommandReader::kMaxLineLength || line.bytes.contains('\n'))
            __builtin_trap();
        const auto command = FtpCommandReader::parse(line.bytes);
        if (!command)
            continue;
        for (const QString& argument : command->args + QStringList {command->argsAsSingleString}) {
            if (const auto port = FtpCommandReader::parsePort(argument); port && port->port == 0)
                __builtin_trap();
            FtpCommandReader::DataAddress address;
            if (FtpCommandReader::parseExtendedPort(argument, &address) == FtpCommandReader::AddressResult::Ok
                && (address.port == 0 || address.address.isNull()))
                __builtin_trap();
            if (const auto offset = FtpCommandReader::parseRestartOffset(argument); offset && *offset < -1)
                __builtin_trap();
        }
    }
    return 0;
}
